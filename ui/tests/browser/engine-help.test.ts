// Getting an engine however the network is: a failed download's next steps, an engine file from this
// computer, an engine placed by hand, Cancel, and a build that downloads nothing.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, machine, open, toasts, useBrowser } from './harness'

useBrowser()

const ENGINE_PATH = '/home/ada/.local/share/tarvel-gui/bin/tarvel'
const missing = { value: { exists: false, version: null, path: ENGINE_PATH } }
const ready = { value: { exists: true, version: 'tarvel 0.5.1', path: ENGINE_PATH } }
const offline = 'PROXY_NOT_CONFIGURED:找不到服务器 api.github.com（域名无法解析）'

async function helpText(page: Page) {
  return page.locator('.engine-help-text').innerText()
}

describe('a failed engine download', () => {
  it.each([
    {
      locale: 'en-US',
      error: offline,
      shown: 'Download failed: Could not reach api.github.com: the name does not resolve (no network, or no name service) (no mirror is set)',
    },
    {
      locale: 'zh-CN',
      error: offline,
      shown: '下载失败: 找不到服务器 api.github.com（域名无法解析）（未设置镜像）',
    },
    {
      locale: 'en-US',
      error: 'PROXY_FAILED:直连失败：连接 api.github.com 超时；镜像失败：无法连接 m.test（连接被拒绝或网络不通）',
      shown:
        'Download failed: Failed directly and through the mirror: directly: Connecting to api.github.com timed out; through the mirror: Could not reach m.test: the connection was refused or the network is down',
    },
  ])('says why in $locale and offers the next steps in place', async ({ locale, error, shown }) => {
    const { page, fake } = await open(machine({ get_engine_status: missing, download_engine: { error } }), { locale })
    await page.click('.engine-btn')
    await expect.poll(() => helpText(page)).toBe(shown)
    expect(await page.locator('.engine-path').innerText()).toBe(ENGINE_PATH)
    expect(await page.locator('.status-tag').getAttribute('title')).toContain(ENGINE_PATH)
    expect(await page.locator('.engine-help button').allInnerTexts()).toEqual(
      locale === 'en-US'
        ? ['Try again', 'Set a mirror…', 'Use an engine file on this computer…', 'Dismiss']
        : ['重试', '设置镜像…', '使用本机上的引擎文件…', '关闭'],
    )
    await page.screenshot({ path: `${ARTIFACTS}engine-help-${locale}.png` })
    expect(await toasts(page)).not.toContain('Proxy also failed')

    await page.click('.engine-help-retry')
    await expect.poll(async () => (await fake.calls('download_engine')).length).toBe(2)
  })

  it('opens Settings for a mirror, which says none is set', async () => {
    const { page } = await open(
      machine({ get_engine_status: missing, download_engine: { error: offline }, load_config: { value: null } }),
    )
    await page.click('.engine-btn')
    await page.click('.engine-help-mirror')
    await expect.poll(() => page.locator('.settings-modal .no-mirror').innerText()).toBe(
      'No mirror set: downloads go straight to GitHub.',
    )
  })

  it('takes an engine file from this computer, or says why not and keeps the steps', async () => {
    const { page, fake } = await open(
      machine({
        get_engine_status: [missing, ready],
        download_engine: { error: offline },
        'shell:pick_file': [{ value: '/home/ada/notes.txt' }, { value: '/home/ada/tarvel' }],
        install_engine_file: [
          { error: '/home/ada/notes.txt 没有像 tarvel 引擎那样回答 --version，未替换引擎' },
          { value: `${ENGINE_PATH} (tarvel 0.5.1)` },
        ],
      }),
    )
    await page.click('.engine-btn')
    await page.click('.engine-help-file')
    await expect.poll(() => helpText(page)).toBe(
      'Engine file not used: /home/ada/notes.txt does not answer --version as the tarvel engine does; the engine was not replaced',
    )
    await page.click('.engine-help-file')
    await expect.poll(() => page.locator('.status-tag').innerText()).toBe('Engine Ready (tarvel 0.5.1)')
    expect(await page.locator('.engine-help').count()).toBe(0)
    expect((await fake.calls('install_engine_file')).map((call) => call.args)).toEqual([
      { path: '/home/ada/notes.txt' },
      { path: '/home/ada/tarvel' },
    ])
  })

  it('is cancelled from the progress strip without a failure', async () => {
    const { page, fake } = await open(
      machine({ get_engine_status: missing, download_engine: { hold: true }, cancel_engine_download: { value: true } }),
    )
    await page.click('.engine-btn')
    await page.click('.cancel-download')
    await expect.poll(async () => (await fake.calls('cancel_engine_download')).length).toBe(1)
    await fake.release('download_engine', { error: '下载已取消' })
    await expect.poll(() => toasts(page)).toContain('Download cancelled')
    expect(await page.locator('.engine-help').count()).toBe(0)
  })
})

describe('an engine placed by hand', () => {
  it('is found when the window comes back to the front, and when Start is pressed', async () => {
    const { page, fake } = await open(machine({ get_engine_status: [missing, ready] }))
    await expect.poll(() => page.locator('.status-tag').innerText()).toBe('Engine Not Installed')
    await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await expect.poll(() => page.locator('.status-tag').innerText()).toBe('Engine Ready (tarvel 0.5.1)')

    const again = await open(machine({ get_engine_status: [missing, ready] }))
    await again.page.click('.btn-start')
    await expect.poll(async () => (await again.fake.calls('start_server')).length).toBe(1)
    expect(await toasts(again.page)).not.toContain('Please download the engine first')
    expect((await fake.calls('get_engine_status')).length).toBe(2)
  })
})

describe('a build without the downloads', () => {
  it.each(['en-US', 'zh-CN'])('hides their buttons and tells where the engine goes (%s)', async (locale) => {
    const { page } = await open(
      machine({ get_build_features: { value: { engine_download: false, self_update: false } }, get_engine_status: missing }),
      { locale },
    )
    await expect.poll(() => page.locator('.engine-help').count()).toBe(1)
    expect(await page.locator('.engine-btn').count()).toBe(0)
    expect(await helpText(page)).toBe(
      locale === 'en-US'
        ? 'This build does not download the engine: install the engine your distribution provides, or use an engine file.'
        : '此版本不下载引擎：请安装发行版提供的引擎，或使用引擎文件。',
    )
    expect(await page.locator('.engine-help button').count()).toBe(1)
    await page.screenshot({ path: `${ARTIFACTS}engine-help-no-download-${locale}.png` })
    await page.click('.menu-btn')
    await page.click('.n-dropdown-option >> nth=1')
    await expect.poll(() => page.locator('.about-close').count()).toBe(1)
    expect(await page.locator('.check-update-btn').count()).toBe(0)
  })
})
