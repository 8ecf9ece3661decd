import { describe, expect, it } from 'vitest'
import { createHost, errorText, type Host } from '../../src/bridge'
import { defaultConfig } from '../../src/stores/configStore'
import { fakeHost } from './helpers'

describe('host client', () => {
  const config = defaultConfig()
  it.each<[string, (host: Host) => Promise<unknown>, string, Record<string, unknown>]>([
    ['save', (h) => h.saveConfig(config), 'save_config', { config }],
    ['start', (h) => h.startServer(config), 'start_server', { config }],
    ['manifest', (h) => h.fetchUpdateManifest('https://x.invalid/latest.json'), 'fetch_update_manifest', { url: 'https://x.invalid/latest.json' }],
    ['install', (h) => h.downloadAndInstallUpdate('u', 's', '0.9.0'), 'download_and_install_update', { url: 'u', signature: 's', version: '0.9.0' }],
    ['open', (h) => h.openUrl('https://x.invalid/'), 'shell:open_url', { url: 'https://x.invalid/' }],
    ['qr', (h) => h.generateQr('http://h:1'), 'generate_qr', { data: 'http://h:1' }],
  ])('%s sends its argument keys', async (_name, run, command, args) => {
    const { fake, host } = fakeHost({ answers: { [command]: { value: command === 'generate_qr' ? { data: 'img' } : null } } })
    await run(host)
    expect(fake.calls).toEqual([{ name: command, args, at: expect.any(Number) }])
  })

  it('answers the image itself for a QR code', async () => {
    const { host } = fakeHost({ answers: { generate_qr: { value: { data: 'data:image/png;base64,AA==' } } } })
    expect(await host.generateQr('x')).toBe('data:image/png;base64,AA==')
  })

  it('passes a command error through unchanged', async () => {
    const { host } = fakeHost({ answers: { stop_server: { error: 'poisoned lock: another task failed inside' } } })
    await expect(host.stopServer()).rejects.toBe('poisoned lock: another task failed inside')
  })

  it('listens to the updater progress only while installing', async () => {
    const seen: unknown[] = []
    const { fake, host } = fakeHost({
      answers: {
        'shell:updater_install': {
          value: null,
          events: [{ event: 'shell:updater-progress', payload: { event: 'Started', content_length: 5 } }],
        },
      },
    })
    await host.updaterInstall(['/S'], (report) => seen.push(report))
    expect(seen).toEqual([{ event: 'Started', content_length: 5 }])
    expect(fake.listenerCount('shell:updater-progress')).toBe(0)
    expect(fake.calls[0]?.args).toEqual({ installer_args: ['/S'] })
  })

  it('stops listening when the installation fails', async () => {
    const { fake, host } = fakeHost({ answers: { 'shell:updater_install': { error: 'nope' } } })
    await expect(host.updaterInstall([], () => {})).rejects.toBe('nope')
    expect(fake.listenerCount('shell:updater-progress')).toBe(0)
  })

  it('refuses everything without a bridge, like an unknown command', async () => {
    const host = createHost({ invoke: (name) => Promise.reject(`command ${name} not found`), listen: async () => () => {} })
    await expect(host.getPackageType()).rejects.toBe('command get_package_type not found')
  })

  it.each([
    ['text', 'text'],
    [new Error('Timeout'), 'Timeout'],
    [{ message: 'shaped' }, 'shaped'],
    [42, '42'],
    [null, 'null'],
  ])('error text of %j', (error, text) => {
    expect(errorText(error)).toBe(text)
  })
})
