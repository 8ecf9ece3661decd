// The running card tells the truth to whoever holds the phone (who can open the first address, the login it
// asks for) and lists the files that arrived, in both languages, with their openers.
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, machine, open, RUNNING, STORED_CONFIG, toasts, useBrowser } from './harness'

useBrowser()

const TEXTS = {
  'en-US': {
    received: (n: number) => `Received (${n})`,
    open: 'Open',
    show: 'Show in folder',
    more: (n: number) => `${n} more`,
    phone: 'Open on a phone',
    thisComputer: 'This computer only',
    login: (name: string) => `Login required: ${name}`,
    refused: 'Could not open b.jpg: The file is no longer in the shared folder: photos/b.jpg',
  },
  'zh-CN': {
    received: (n: number) => `已收到 (${n})`,
    open: '打开',
    show: '在文件夹中显示',
    more: (n: number) => `还有 ${n} 个`,
    phone: '手机打开此地址',
    thisComputer: '仅限本机',
    login: (name: string) => `需要登录: ${name}`,
    refused: '无法打开 b.jpg: 文件已不在共享文件夹中: photos/b.jpg',
  },
} as const

const at = Date.UTC(2027, 0, 2, 21, 30)
const arrival = (path: string, size: number, minutes = 0) => ({ path, size, time: at + minutes * 60_000 })

describe.each(Object.entries(TEXTS))('in %s', (locale, texts) => {
  it('lists each burst newest first with name, size and time, and opens or shows a file', async () => {
    const { page, fake } = await open(machine(), { locale })
    await page.click('.btn-start')
    await page.locator('.qr-img').waitFor()
    expect(await page.locator('.received').count()).toBe(0)

    await fake.emit('share-files-arrived', { count: 1, total: 1, entries: [arrival('notes.txt', 512)] })
    await fake.emit('share-files-arrived', {
      count: 2,
      total: 3,
      entries: [arrival('photos/b.jpg', 1572864, 2), arrival('notes.txt', 2048, 1)],
    })
    await page.locator('.received-title', { hasText: texts.received(3) }).waitFor()
    expect(await page.locator('.received-name').allInnerTexts()).toEqual(['b.jpg', 'notes.txt'])
    expect(await page.locator('.received-name').first().getAttribute('title')).toBe('photos/b.jpg')
    const meta = await page.locator('.received-meta').allInnerTexts()
    expect(meta[0]).toMatch(/^1\.5 MB · /)
    expect(meta[1]).toMatch(/^2 KB · /) // a replaced file is listed once, at its newest
    expect(await page.locator('.received-item time').first().getAttribute('datetime')).toBe(
      new Date(at + 120_000).toISOString(),
    )
    expect(await page.locator('.received-open').first().innerText()).toBe(texts.open)
    expect(await page.locator('.received-show').first().innerText()).toBe(texts.show)

    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') await page.click('.theme-toggle-btn')
      await page.waitForTimeout(400) // the theme's colours ease in
      await page.screenshot({ path: `${ARTIFACTS}received-${locale}-${theme}.png` })
    }

    // The notice's Show, heard by a page that is there.
    await page.evaluate(() => window.scrollTo(0, 0))
    await fake.emit('tray-show-received')
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains('received'))).toBe(true)

    await page.locator('.received-open').first().click()
    await page.locator('.received-show').nth(1).click()
    expect((await fake.calls('shell:open_received')).map((c) => c.args)).toEqual([{ path: 'photos/b.jpg' }])
    expect((await fake.calls('shell:show_received')).map((c) => c.args)).toEqual([{ path: 'notes.txt' }])

    await page.click('.btn-stop')
    await page.locator('.status-card.idle').waitFor()
    expect(await page.locator('.received').count()).toBe(0)
  })

  it('says why a received file did not open', async () => {
    const { page, fake } = await open(
      machine({ 'shell:open_received': { error: '文件已不在共享文件夹中: photos/b.jpg' } }),
      { locale },
    )
    await page.click('.btn-start')
    await page.locator('.qr-img').waitFor()
    await fake.emit('share-files-arrived', { count: 1, total: 1, entries: [arrival('photos/b.jpg', 10)] })
    await page.locator('.received-open').click()
    await page.locator('.n-message__content', { hasText: texts.refused }).waitFor()
    expect(await toasts(page)).toContain(texts.refused)
  })

  it('shows what arrived before a page that loads later, folding all but the newest five', async () => {
    const entries = Array.from({ length: 7 }, (_, i) => arrival(`f${6 - i}.txt`, 100, 6 - i))
    const { page } = await open(
      machine({
        get_server_status: { value: { ...RUNNING, port: null } },
        list_share_arrivals: { value: { total: 250, entries } },
      }),
      { locale },
    )
    await page.locator('.received-title', { hasText: texts.received(250) }).waitFor()
    expect(await page.locator('.received > .received-list .received-name').allInnerTexts()).toEqual([
      'f6.txt',
      'f5.txt',
      'f4.txt',
      'f3.txt',
      'f2.txt',
    ])
    expect(await page.locator('.received-more summary').innerText()).toBe(texts.more(245))
  })

  it.each([
    ['a network address', [{ url: RUNNING.urls[0], interface: 'wlan0', kind: 'wifi' }], 'phone'],
    ['loopback only', [{ url: 'http://127.0.0.1:8080', interface: 'lo', kind: 'loopback' }], 'thisComputer'],
  ] as const)('captions the first address by who can open it: %s', async (_, list, caption) => {
    const addresses = list.map((a) => ({ ...a, default_route: false, recommended: true }))
    const { page } = await open(
      machine({
        start_server: { value: { ...RUNNING, url: addresses[0]!.url, urls: addresses.map((a) => a.url) } },
        list_share_addresses: { value: addresses },
      }),
      { locale },
    )
    await page.click('.btn-start')
    await page.locator('.qr-img').waitFor()
    expect(await page.locator('.recommended-caption').innerText()).toBe(texts[caption].toUpperCase())
  })

  it('names the login beside the code and never the password', async () => {
    const { page } = await open(
      machine({
        load_config: { value: { ...STORED_CONFIG, auth_username: 'ann', auth_password: 'hunter2' } },
        get_share_login: { value: 'ann' },
      }),
      { locale },
    )
    await page.click('.btn-start')
    await page.locator('.login-note').waitFor()
    expect(await page.locator('.login-note').innerText()).toBe(texts.login('ann'))
    expect(await page.locator('.status-card').innerText()).not.toContain('hunter2')
  })
})
