// What a user does on the main page: start, stop, copy, open, download the engine, read the log.
import { describe, expect, it } from 'vitest'
import { logLines, machine, open, QR_IMAGE, RUNNING, STORED_CONFIG, toasts, useBrowser } from './harness'

useBrowser()

describe('starting', () => {
  it('with no folder only warns', async () => {
    const { page, fake } = await open(machine({ load_config: { value: { ...STORED_CONFIG, path: '' } } }))
    await page.click('.btn-start')
    await expect.poll(() => toasts(page)).toEqual(['Please select a folder path first'])
    expect(await fake.calls('start_server')).toEqual([])
    expect(await page.locator('.log-empty-prompt').innerText()).toBe('$ No logs▊')
  })

  it('with no engine only warns, after the start-up notice', async () => {
    const { page, fake } = await open(
      machine({ get_engine_status: { value: { exists: false, version: null, path: '/x/tarvel' } } }),
    )
    await expect.poll(() => toasts(page)).toEqual(['Engine not installed, click to download'])
    expect(await page.locator('.status-tag').innerText()).toBe('Engine Not Installed')
    expect(await page.locator('.engine-btn').innerText()).toBe('Download Engine')
    await page.click('.btn-start')
    await expect.poll(() => toasts(page)).toContain('Please download the engine first')
    expect(await fake.calls('start_server')).toEqual([])
    expect(await logLines(page)).toEqual([])
  })

  it('shows a neutral engine tag and a disabled Start until the options and the engine state are in', async () => {
    const { page, fake } = await open(machine({ get_engine_status: { hold: true }, load_config: { hold: true } }), {
      waitForStartUp: false,
    })
    await expect.poll(() => fake.calls('load_config')).toHaveLength(1)
    expect(await fake.calls('get_engine_status')).toHaveLength(1)
    expect(await page.locator('.status-tag').innerText()).toBe('Checking…')
    expect(await page.locator('.btn-start').isDisabled()).toBe(true)
    await fake.release('get_engine_status', { value: { exists: true, version: 'tarvel 0.5.1' } })
    await fake.release('load_config', { value: STORED_CONFIG })
    await expect.poll(() => page.locator('.status-tag').innerText()).toBe('Engine Ready (tarvel 0.5.1)')
    await page.click('.btn-start')
    await expect.poll(() => fake.calls('start_server')).toHaveLength(1)
  })

  it('runs, shows the URLs with their QR codes, and stops', async () => {
    const { page, fake } = await open()
    await page.click('.btn-start')
    await expect.poll(() => page.locator('.btn-start').innerText()).toBe('Restart')
    expect(await page.locator('.pid-tag').innerText()).toBe('PID 4242')
    // The host, the port and the path are parts of their own (the port is never cut), so read the text whole.
    expect(await page.locator('.url-link').allTextContents()).toEqual(RUNNING.urls)
    const sent = (await fake.calls('start_server'))[0]?.args.config
    expect(sent).toEqual({ ...STORED_CONFIG, interfaces: '::', auth_username: '', auth_password: '' })
    await expect.poll(() => logLines(page)).toEqual([
      'Starting service...',
      `Start complete: ${JSON.stringify(RUNNING)}`,
      `Service started: ${RUNNING.urls.join(', ')}`,
      'loading reset',
    ])
    expect(await toasts(page)).toContain('Service started: ')

    // The recommended address's code is in view without hovering; hovering another shows that one's.
    await expect.poll(() => page.locator('.qr-img').getAttribute('alt')).toBe(`QR ${RUNNING.urls[0]}`)
    expect(await page.locator('.qr-img').getAttribute('src')).toBe(QR_IMAGE)
    await page.hover('.url-item >> nth=1')
    expect(await page.locator('.qr-img').getAttribute('alt')).toBe(`QR ${RUNNING.urls[1]}`)
    expect(await page.locator('.url-item >> nth=1').getAttribute('class')).toContain('active')
    await page.mouse.move(5, 690)
    await expect.poll(() => page.locator('.url-item.active').count()).toBe(0)
    expect(await page.locator('.qr-img').getAttribute('alt')).toBe(`QR ${RUNNING.urls[1]}`)

    await page.click('.btn-stop')
    await expect.poll(() => page.locator('.idle-state').count()).toBe(1)
    expect(await page.locator('.btn-start').innerText()).toBe('Start')
    expect(await page.locator('.btn-stop').count()).toBe(0)
    expect((await logLines(page)).slice(-2)).toEqual(['Stopping service...', 'Service stopped'])
  })

  it('that fails logs its whole error, toasts a short one, then "loading reset"', async () => {
    const error = 'tarvel 启动失败 (exit code: 2)\n命令: /x/tarvel /home/ada/Shared -p 8080 -i 0.0.0.0 -i :: -u --readme -v\n请查看日志获取详细信息'
    const { page } = await open(machine({ start_server: { error, delay: 200 } }))
    await page.click('.btn-start')
    await expect.poll(() => logLines(page)).toEqual([
      'Starting service...',
      'Start failed: tarvel failed to start (exit code: 2)\nCommand: /x/tarvel /home/ada/Shared -p 8080 -i 0.0.0.0 -i :: -u --readme -v\nSee the log for details',
      'The engine could not start (exit code 2)',
      'loading reset',
    ])
    expect(await toasts(page)).toEqual(['The engine could not start (exit code 2)'])
    expect(await page.locator('.log-line >> nth=1').getAttribute('class')).toContain('log-error')
    expect(await page.locator('.idle-state').count()).toBe(1)
  })

  it('keeps both buttons busy while a stop runs', async () => {
    const { page, fake } = await open(machine({ stop_server: { hold: true } }))
    await page.click('.btn-start')
    await page.click('.btn-stop')
    await page.click('.btn-start', { force: true })
    expect(await fake.calls('start_server')).toHaveLength(1)
    await fake.release('stop_server', { value: null })
    await expect.poll(() => page.locator('.idle-state').count()).toBe(1)
  })
})

describe('an engine that ends by itself', () => {
  it('turns the page idle with its last lines in the log, without a toast', async () => {
    const { page, fake } = await open()
    await page.click('.btn-start')
    await expect.poll(() => page.locator('.btn-stop').count()).toBe(1)
    const before = await toasts(page)
    await fake.emit('server-log', 'panic: disk gone')
    await fake.emit('server-log', 'tarvel 已退出 (exit code: 137)')
    await fake.emit('server-stopped', null)
    await expect.poll(() => page.locator('.idle-state').count()).toBe(1)
    expect((await logLines(page)).slice(-2)).toEqual(['panic: disk gone', 'tarvel exited (exit code: 137)'])
    expect(await page.locator('.url-item').count()).toBe(0)
    for (const toast of await toasts(page)) expect(before).toContain(toast)
  })
})

describe('URLs', () => {
  it('copied twice within 2 seconds read "Copied" until 2 seconds after the second click', async () => {
    const { page } = await open(machine(), { clock: true })
    await page.click('.btn-start')
    const first = page.locator('.copy-btn >> nth=0')
    const second = page.locator('.copy-btn >> nth=1')
    await first.click()
    await page.clock.runFor(1500)
    await first.click()
    await second.click()
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(RUNNING.urls[1])
    await page.clock.runFor(1900)
    expect(await first.innerText()).toBe('Copied')
    expect(await second.innerText()).toBe('Copied')
    await page.clock.runFor(200)
    expect(await first.innerText()).toBe('Copy')
    expect(await second.innerText()).toBe('Copy')
  })

  it('open in the system browser and leave the page where it is', async () => {
    const { page, fake } = await open()
    await page.click('.btn-start')
    const before = page.url()
    await page.click('.url-link >> nth=0')
    await expect.poll(async () => (await fake.calls('shell:open_url')).map((c) => c.args)).toEqual([{ url: RUNNING.urls[0] }])
    expect(page.url()).toBe(before)
  })

  it('that fail to open say so', async () => {
    const { page } = await open(machine({ 'shell:open_url': { error: 'URL not allowed' } }))
    await page.click('.btn-start')
    await page.click('.url-link >> nth=0')
    await expect.poll(() => toasts(page)).toContain('Failed to open URL: URL not allowed')
  })
})

describe('the engine download', () => {
  it('shows its progress, then the installed engine', async () => {
    const { page, fake } = await open(
      machine({
        get_engine_status: [
          { value: { exists: false, version: null, path: '/x' } },
          { value: { exists: true, version: 'tarvel 0.6.0', path: '/x' } },
        ],
        download_engine: { hold: true },
      }),
    )
    await page.click('.engine-btn')
    await fake.emit('download-progress', 42.46)
    await expect.poll(() => page.locator('.engine-btn').innerText()).toBe('Downloading 42%')
    expect(await page.locator('.engine-progress .progress-label').innerText()).toBe('42.5%')
    await fake.release('download_engine', { value: 'tarvel 0.6.0' })
    await expect.poll(() => page.locator('.status-tag').innerText()).toBe('Engine Ready (tarvel 0.6.0)')
    expect(await page.locator('.engine-progress').count()).toBe(0)
    expect(await toasts(page)).toContain('Engine downloaded: tarvel 0.6.0')
  })

  it('leaves Start usable while an engine update runs', async () => {
    const { page, fake } = await open(machine({ download_engine: { hold: true } }))
    await page.click('.engine-btn')
    await page.click('.btn-start')
    await expect.poll(async () => (await fake.calls('start_server')).length).toBe(1)
    await fake.release('download_engine', { value: 'tarvel 0.5.1' })
  })

  it('cannot be used while the server runs', async () => {
    const { page } = await open()
    await page.click('.btn-start')
    await expect.poll(() => page.locator('.engine-btn').isDisabled()).toBe(true)
  })
})

describe('the log', () => {
  it('keeps the newest 200 lines, coloured, and follows them', async () => {
    const { page, fake } = await open()
    await page.evaluate(() => {
      const fake = (window as unknown as { __fake: { emit(e: string, p: unknown): void } }).__fake
      for (let i = 1; i <= 250; i++) fake.emit('server-log', `line ${i}`)
      fake.emit('server-log', '[WARN] <b>not markup</b>')
    })
    await expect.poll(() => page.locator('.log-line').count()).toBe(200)
    expect(await page.locator('.log-line >> nth=0').innerText()).toBe('line 52')
    const last = page.locator('.log-line >> nth=199')
    expect(await last.innerText()).toBe('[WARN] <b>not markup</b>')
    expect(await last.getAttribute('class')).toContain('log-warn')
    expect(await page.locator('.log-box b').count()).toBe(0)
    await fake.emit('server-started', ['http://10.0.0.2:8080'])
    await expect.poll(() => page.locator('.log-line >> nth=199').innerText()).toBe('Server event: ["http://10.0.0.2:8080"]')
    const box = page.locator('.log-box')
    const atBottom = () => box.evaluate((el) => Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop) < 2)
    // Full: the count no longer changes, yet the view must still show the newest lines.
    await page.evaluate(() => {
      const fake = (window as unknown as { __fake: { emit(e: string, p: unknown): void } }).__fake
      for (let i = 1; i <= 50; i++) fake.emit('server-log', `more ${i}`)
    })
    await expect.poll(() => page.locator('.log-line >> nth=199').innerText()).toBe('more 50')
    expect(await atBottom()).toBe(true)
    await page.click('.clear-btn')
    await expect.poll(() => page.locator('.log-empty-prompt').count()).toBe(1)
    for (let i = 0; i < 40; i++) await fake.emit('server-log', `again ${i}`)
    await expect.poll(atBottom).toBe(true)
  })
})

describe('the options', () => {
  it('take a picked folder and save it half a second later', async () => {
    const { page, fake } = await open()
    await page.click('.path-row button')
    await expect.poll(() => page.locator('.path-input').innerText()).toBe('Pictures')
    await expect
      .poll(async () => (await fake.calls('save_config')).map((c) => (c.args.config as { path: string }).path).at(-1), {
        timeout: 3000,
      })
      .toBe('/home/ada/Pictures')
  })
})
