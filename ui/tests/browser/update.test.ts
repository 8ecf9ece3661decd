// The About dialog's update check, road by road, as the user sees it.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { logLines, machine, open, toasts, useBrowser } from './harness'

useBrowser()

const entry = { url: 'https://github.com/oakmere/tarvel-gui/releases/download/v0.9.0/tarvel-gui.AppImage', signature: 'c2ln' }
const manifest = (version: string, platforms: Record<string, unknown> = { 'linux-x86_64': entry }) => ({
  version,
  notes: 'Fixes',
  pub_date: '2026-01-01T00:00:00Z',
  platforms,
})
const newer = { value: { version: '0.9.0', date: null, body: null } }

async function check(page: Page) {
  await page.click('.menu-btn')
  await page.click('.n-dropdown-option:has-text("About")')
  await page.click('.check-update-btn')
}

describe('update check', () => {
  it('installs an installed copy through the shell updater and relaunches', async () => {
    const { page, fake } = await open(
      machine({
        'shell:updater_check': newer,
        get_package_type: { value: 'installer' },
        'shell:updater_install': { hold: true },
      }),
    )
    await check(page)
    await expect.poll(() => fake.heldCount('shell:updater_install')).toBe(1)
    expect((await fake.calls('shell:updater_install'))[0]?.args).toEqual({ installer_args: ['/S', '/D=/opt/tarvel-gui'] })
    await fake.emit('shell:updater-progress', { event: 'Started', content_length: 2000 })
    await fake.emit('shell:updater-progress', { event: 'Progress', chunk_length: 500 })
    await expect.poll(() => page.locator('.update-progress .progress-label').innerText()).toBe('Downloading update 25.0%')
    expect(await page.locator('.check-update-btn').getAttribute('class')).toContain('loading')
    await fake.emit('shell:updater-progress', { event: 'Finished' })
    await fake.release('shell:updater_install', { value: null })
    await expect.poll(async () => (await fake.calls('shell:relaunch')).length).toBe(1)
    expect(await page.locator('.update-progress').count()).toBe(0)
    expect(await logLines(page)).toEqual([
      'Checking for updates...',
      'Starting download (size: 2000 bytes)',
      'Downloaded: 500 bytes',
      'Download complete',
    ])
    expect(await toasts(page)).toContain('Update complete, restarting...')
  })

  it('takes the manifest road through the core when the direct check fails', async () => {
    const { page, fake } = await open(
      machine({
        get_updater_config: { value: { endpoints: ['https://example.invalid/latest.json'], proxy: 'https://gh-mirror.invalid/' } },
        'shell:updater_check': { error: 'error sending request' },
        fetch_update_manifest: { value: manifest('v0.9.0') },
        get_package_type: { value: 'appimage' },
        download_and_install_update: {
          value: null,
          delay: 300,
          events: [{ event: 'update-download-progress', payload: { downloaded: 10, total: 40 } }],
        },
      }),
    )
    await check(page)
    await expect.poll(async () => (await fake.calls('shell:relaunch')).length).toBe(1)
    expect((await fake.calls('download_and_install_update'))[0]?.args).toEqual({ ...entry, version: '0.9.0' })
    expect(await logLines(page)).toEqual([
      'Checking for updates...',
      'Could not reach the update server directly (error sending request), trying the mirror: https://gh-mirror.invalid/',
      'New version v0.9.0 found (current: v0.8.0)',
      'Download complete',
    ])
  })

  it('offers the release page to a portable copy', async () => {
    const { page, fake } = await open(machine({ 'shell:updater_check': newer, get_package_type: { value: 'portable' } }))
    await check(page)
    const dialog = page.locator('.n-dialog')
    await dialog.waitFor()
    expect(await dialog.locator('.n-dialog__content').innerText()).toBe(
      'New version v0.9.0 found, but [Windows Portable] does not support auto-update. Go to download page?',
    )
    expect(await logLines(page)).toContain(
      'New version v0.9.0 found, but [portable] does not support auto-update. Go to download page?',
    )
    await dialog.locator('button:has-text("Go to Download")').click()
    await expect
      .poll(async () => (await fake.calls('shell:open_url')).map((c) => c.args.url))
      .toEqual(['https://github.com/oakmere/tarvel-gui/releases/latest'])
  })

  it('reports the current version as up to date', async () => {
    const { page, fake } = await open(machine({ 'shell:updater_check': { value: null }, fetch_update_manifest: { value: manifest('v0.8.0') } }))
    await check(page)
    await expect.poll(() => toasts(page)).toContain('Already up to date')
    expect(await fake.calls('download_and_install_update')).toEqual([])
  })

  it.each([
    ['zh-CN', 'MANIFEST_FETCH_FAILED:404 Not Found', '检查更新失败: 获取更新清单失败 (HTTP 404 Not Found)'],
    [
      'en-US',
      'PROXY_FAILED:直连失败：github.com 返回了 HTTP 404 Not Found；镜像失败：连接 m.test 超时',
      'Failed to check updates: Failed directly and through the mirror: directly: github.com answered HTTP 404 Not Found; through the mirror: Connecting to m.test timed out',
    ],
  ])('in %s turns %s into a readable failure', async (locale, error, shown) => {
    const { page } = await open(machine({ 'shell:updater_check': { value: null }, fetch_update_manifest: { error } }), { locale })
    await page.click('.menu-btn')
    await page.locator('.n-dropdown-option').nth(1).click()
    await page.click('.check-update-btn')
    await expect.poll(() => toasts(page)).toContain(shown)
    expect((await logLines(page)).at(-1)).toBe(shown)
  })

  it('keeps going in the page after the About dialog is closed', async () => {
    const { page, fake } = await open(
      machine({
        'shell:updater_check': { value: null },
        fetch_update_manifest: { value: manifest('0.9.0') },
        get_package_type: { value: 'appimage' },
        download_and_install_update: { hold: true },
      }),
    )
    await check(page)
    await expect.poll(() => fake.heldCount('download_and_install_update')).toBe(1)
    await page.keyboard.press('Escape')
    await fake.emit('update-download-progress', { downloaded: 1, total: 3 })
    await expect.poll(() => page.locator('.update-progress .progress-label').innerText()).toBe('Downloading update 33.3%')
    await fake.release('download_and_install_update', { error: 'SIGNATURE_INVALID' })
    await expect
      .poll(() => toasts(page))
      .toContain('Failed to check updates: Signature verification failed: file may have been tampered with')
    expect(await page.locator('.update-progress').count()).toBe(0)
  })

  it.each([
    { step: 'the manifest fetch', held: 'fetch_update_manifest', button: '.cancel-update-btn' },
    { step: 'the installer download', held: 'download_and_install_update', button: '.cancel-update-download' },
  ])('cancels $step, which ends the check without a failure', async ({ held, button }) => {
    const { page, fake } = await open(
      machine({
        'shell:updater_check': { value: null },
        fetch_update_manifest: held === 'fetch_update_manifest' ? { hold: true } : { value: manifest('0.9.0') },
        get_package_type: { value: 'appimage' },
        download_and_install_update: { hold: true },
        cancel_manifest_fetch: { value: held === 'fetch_update_manifest' },
        cancel_update_download: { value: held === 'download_and_install_update' },
      }),
    )
    await check(page)
    await expect.poll(() => fake.heldCount(held)).toBe(1)
    // The strip's Cancel is on the page, under the dialog.
    if (button === '.cancel-update-download') await page.keyboard.press('Escape')
    await page.click(button)
    await expect.poll(async () => (await fake.calls('cancel_update_download')).length).toBe(1)
    expect(await fake.calls('cancel_manifest_fetch')).toHaveLength(1)
    await fake.release(held, { error: '下载已取消' })
    await expect.poll(() => toasts(page)).toContain('Update check cancelled')
    expect(await logLines(page)).toEqual(expect.arrayContaining(['Update check cancelled']))
    expect(await page.locator('.update-progress').count()).toBe(0)
  })
})
