import { afterEach, describe, expect, it, vi } from 'vitest'
import { createLogStore } from '../../src/stores/logStore'
import { createUpdateChecker, DIRECT_CHECK_LIMIT_MS } from '../../src/stores/updateChecker'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, settle, translator } from './helpers'

const linux = { platform: 'Linux x86_64' }
const entry = { url: 'https://example.invalid/tarvel-gui_0.9.0.AppImage', signature: 'c2ln' }
const manifest = (version: string) => ({ version, platforms: { 'linux-x86_64': entry } })

function setup(answers: Record<string, FakeAnswer | FakeAnswer[]>, appVersion = '0.8.0') {
  const bridge = fakeHost({
    answers: {
      get_updater_config: { value: { endpoints: ['https://example.invalid/latest.json'], proxy: 'https://gh-mirror.invalid/' } },
      'shell:updater_check': { value: null },
      'shell:relaunch': { value: null },
      'shell:open_url': { value: null },
      get_install_dir: { value: '/opt/tarvel-gui' },
      download_and_install_update: { value: null },
      ...answers,
    },
  })
  const log = createLogStore()
  const toasts = recorder()
  const opened: string[] = []
  const checker = createUpdateChecker({
    host: bridge.host,
    appVersion: () => appVersion,
    log,
    notify: toasts.notify,
    confirm: toasts.confirm,
    openUrl: async (url) => void opened.push(url),
    t: translator(),
    nav: linux,
  })
  return { ...bridge, checker, lines: () => log.logs.value, toasts: toasts.toasts, dialogs: toasts.dialogs, opened }
}

const names = (calls: { name: string }[]) => calls.map((call) => call.name)

afterEach(() => {
  vi.useRealTimers()
})

describe('the direct road', () => {
  it('installs through the shell with the folder switches, follows progress and relaunches', async () => {
    const s = setup({
      'shell:updater_check': { value: { version: 'v0.9.0', date: null, body: null } },
      get_package_type: { value: 'installer' },
      'shell:updater_install': {
        value: null,
        events: [
          { event: 'shell:updater-progress', payload: { event: 'Started', content_length: 1000 } },
          { event: 'shell:updater-progress', payload: { event: 'Progress', chunk_length: 400 } },
          { event: 'shell:updater-progress', payload: { event: 'Progress', chunk_length: 600 } },
          { event: 'shell:updater-progress', payload: { event: 'Finished' } },
        ],
      },
    })
    await s.checker.checkForUpdates()
    expect(s.callsOf('shell:updater_install')[0]?.args).toEqual({ installer_args: ['/S', '/D=/opt/tarvel-gui'] })
    expect(s.lines()).toEqual([
      'Checking for updates...',
      'Starting download (size: 1000 bytes)',
      'Downloaded: 400 bytes',
      'Downloaded: 600 bytes',
      'Download complete',
    ])
    expect(s.toasts).toEqual([
      { kind: 'success', text: 'New version v0.9.0 found, downloading and installing...' },
      { kind: 'success', text: 'Update complete, restarting...' },
    ])
    expect(s.checker.updateProgress.value).toBe(100)
    expect(names(s.fake.calls).at(-1)).toBe('shell:relaunch')
    expect(s.fake.listenerCount('shell:updater-progress')).toBe(0)
    expect(s.checker.updateDownloading.value).toBe(false)
    expect(s.checker.checkingUpdate.value).toBe(false)
  })

  it('keeps the bar at 99.9 until the finish report', async () => {
    const s = setup({
      'shell:updater_check': { value: { version: '0.9.0', date: null, body: null } },
      get_package_type: { value: 'installer' },
      'shell:updater_install': {
        hold: true,
      },
    })
    const running = s.checker.checkForUpdates()
    await settle(30)
    s.fake.emit('shell:updater-progress', { event: 'Started', content_length: 100 })
    s.fake.emit('shell:updater-progress', { event: 'Progress', chunk_length: 100 })
    expect(s.checker.updateProgress.value).toBe(99.9)
    expect(s.checker.updateDownloading.value).toBe(true)
    s.fake.emit('shell:updater-progress', { event: 'Progress', chunk_length: 50 })
    expect(s.checker.updateProgress.value).toBe(99.9)
    s.fake.release('shell:updater_install', { value: null })
    await running
  })

  it('passes no installer arguments without an installation folder', async () => {
    const s = setup({
      'shell:updater_check': { value: { version: '0.9.0', date: null, body: null } },
      get_package_type: { value: 'installer' },
      get_install_dir: { error: 'no folder' },
      'shell:updater_install': { value: null },
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.checker.checkForUpdates()
    expect(s.callsOf('shell:updater_install')[0]?.args).toEqual({ installer_args: [] })
  })

  it.each([
    { type: 'portable', shownType: 'Windows Portable' },
    { type: 'deb', shownType: 'DEB Package' },
  ])('offers the release page to a $type copy', async ({ type, shownType }) => {
    const s = setup({
      'shell:updater_check': { value: { version: 'v0.9.0', date: null, body: null } },
      get_package_type: { value: type },
    })
    await s.checker.checkForUpdates()
    expect(s.lines()).toEqual([
      'Checking for updates...',
      `New version v0.9.0 found, but [${type}] does not support auto-update. Go to download page?`,
    ])
    expect(s.dialogs).toHaveLength(1)
    const dialog = s.dialogs[0]!
    expect(dialog).toMatchObject({
      title: 'Check for Updates',
      content: `New version v0.9.0 found, but [${shownType}] does not support auto-update. Go to download page?`,
      positiveText: 'Go to Download',
      negativeText: 'Later',
    })
    expect(s.callsOf('shell:updater_install')).toEqual([])
    expect(s.checker.checkingUpdate.value).toBe(false)
    dialog.onPositiveClick()
    expect(s.opened).toEqual(['https://github.com/oakmere/tarvel-gui/releases/latest'])
  })
})

describe('the manifest road', () => {
  it.each([
    {
      name: 'a failed direct check with a mirror',
      direct: { error: '连接 github.com 超时' },
      mirrorLine: 'Could not reach the update server directly (Connecting to github.com timed out), trying the mirror: https://gh-mirror.invalid/',
    },
    { name: 'a direct check that found nothing', direct: { value: null }, mirrorLine: '' },
  ])('after $name', async ({ direct, mirrorLine }) => {
    const s = setup({
      'shell:updater_check': direct,
      fetch_update_manifest: { value: manifest('v0.9.0') },
      get_package_type: { value: 'appimage' },
    })
    await s.checker.checkForUpdates()
    expect(s.callsOf('fetch_update_manifest')[0]?.args).toEqual({ url: 'https://example.invalid/latest.json' })
    expect(s.lines()).toEqual([
      'Checking for updates...',
      ...(mirrorLine ? [mirrorLine] : []),
      'New version v0.9.0 found (current: v0.8.0)',
      'Download complete',
    ])
    expect(s.callsOf('download_and_install_update')[0]?.args).toEqual({ ...entry, version: '0.9.0' })
    expect(names(s.fake.calls).at(-1)).toBe('shell:relaunch')
  })

  it.each([
    { prefix: null, lines: [] },
    { prefix: 'https://m.test/', lines: ['The update server did not answer within 5 seconds, trying the mirror: https://m.test/'] },
  ])('gives up on a silent direct check after 5 seconds, saying so only with a mirror ($prefix)', async ({ prefix, lines }) => {
    vi.useFakeTimers()
    const s = setup({
      get_updater_config: { value: { endpoints: [], proxy: prefix } },
      'shell:updater_check': { hold: true },
      fetch_update_manifest: { value: manifest('0.8.0') },
    })
    const check = s.checker.checkForUpdates()
    await vi.advanceTimersByTimeAsync(DIRECT_CHECK_LIMIT_MS - 1)
    expect(s.callsOf('fetch_update_manifest')).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await check
    expect(s.callsOf('fetch_update_manifest')[0]?.args).toEqual({ url: '' })
    expect(s.lines()).toEqual(['Checking for updates...', ...lines])
    expect(s.toasts).toEqual([{ kind: 'info', text: 'Already up to date' }])
    // The abandoned check may still answer later without effect.
    s.fake.release('shell:updater_check', { value: { version: '9.9.9', date: null, body: null } })
    await settle()
    expect(s.callsOf('get_package_type')).toEqual([])
  })

  it.each([
    { offered: 'v0.8.0', app: '0.8.0', fresh: false },
    { offered: '0.8.0', app: 'v0.8.0', fresh: false },
    { offered: '', app: '0.8.0', fresh: false },
    { offered: '0.7.0', app: '0.8.0', fresh: true },
    { offered: '0.8.0', app: '', fresh: true },
    { offered: '0.8.0.1', app: '0.8.0', fresh: true },
  ])('offered $offered against running $app: new is $fresh', async ({ offered, app, fresh }) => {
    const s = setup({ fetch_update_manifest: { value: manifest(offered) }, get_package_type: { value: 'appimage' } }, app)
    await s.checker.checkForUpdates()
    expect(s.callsOf('download_and_install_update')).toHaveLength(fresh ? 1 : 0)
    if (!fresh) expect(s.toasts).toEqual([{ kind: 'info', text: 'Already up to date' }])
  })

  it('follows the core download and cancels its subscription', async () => {
    const s = setup({
      fetch_update_manifest: { value: manifest('0.9.0') },
      get_package_type: { value: 'installer' },
      download_and_install_update: { hold: true },
    })
    const check = s.checker.checkForUpdates()
    await settle(40)
    expect(s.fake.listenerCount('update-download-progress')).toBe(1)
    const seen: number[] = []
    for (const [downloaded, total] of [[10, 0], [50, 200], [200, 200], [250, 200]] as const) {
      s.fake.emit('update-download-progress', { downloaded, total })
      seen.push(s.checker.updateProgress.value)
    }
    expect(seen).toEqual([0, 25, 99.9, 99.9])
    s.fake.release('download_and_install_update', { error: 'SIGNATURE_INVALID' })
    await check
    expect(s.fake.listenerCount('update-download-progress')).toBe(0)
    expect(s.checker.updateDownloading.value).toBe(false)
    const failed = 'Failed to check updates: Signature verification failed: file may have been tampered with'
    expect(s.lines().at(-1)).toBe(failed)
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: failed })
  })
})

describe('failures', () => {
  it.each<{ name: string; answers: Record<string, FakeAnswer>; shown: string }>([
    {
      name: 'a manifest fetch error',
      answers: { fetch_update_manifest: { error: 'MANIFEST_FETCH_FAILED:404 Not Found' } },
      shown: 'Failed to fetch update manifest (HTTP 404 Not Found)',
    },
    {
      name: 'a bare code',
      answers: { fetch_update_manifest: { error: 'PROXY_NOT_CONFIGURED' } },
      shown: 'The direct download failed and no mirror is set',
    },
    {
      name: 'an unknown code',
      answers: { fetch_update_manifest: { error: 'error decoding response body: expected value' } },
      shown: 'error decoding response body: expected value',
    },
    {
      name: 'a manifest without this platform',
      answers: { fetch_update_manifest: { value: { version: '0.9.0', platforms: { 'windows-x86_64': entry } } }, get_package_type: { value: 'installer' } },
      shown: 'No update available for platform linux-x86_64',
    },
    {
      name: 'a broken updater section',
      answers: { get_updater_config: { error: 'updater config not found' } },
      shown: 'updater config not found',
    },
    {
      name: 'an installation refused by the shell',
      answers: {
        'shell:updater_check': { value: { version: '0.9.0', date: null, body: null } },
        get_package_type: { value: 'installer' },
        'shell:updater_install': { error: 'the installer could not be started' },
      },
      shown: 'the installer could not be started',
    },
  ])('reports $name once, in the log and a toast', async ({ answers, shown }) => {
    const s = setup(answers)
    await s.checker.checkForUpdates()
    const text = `Failed to check updates: ${shown}`
    expect(s.lines().filter((line) => line.startsWith('Failed'))).toEqual([text])
    expect(s.toasts.filter((toast) => toast.kind === 'error')).toEqual([{ kind: 'error', text }])
    expect(s.checker.checkingUpdate.value).toBe(false)
    expect(s.checker.updateDownloading.value).toBe(false)
  })

  it('ignores a second check while one runs', async () => {
    const s = setup({ get_updater_config: { hold: true } })
    const first = s.checker.checkForUpdates()
    await s.checker.checkForUpdates()
    expect(s.callsOf('get_updater_config')).toHaveLength(1)
    expect(s.lines()).toEqual(['Checking for updates...'])
    s.fake.release('get_updater_config', { error: 'stop here' })
    await first
  })
})
