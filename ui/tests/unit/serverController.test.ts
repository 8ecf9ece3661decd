import { describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { EngineStatus } from '../../src/bridge'
import { createConfigStore } from '../../src/stores/configStore'
import { createLogStore } from '../../src/stores/logStore'
import { createQrCache } from '../../src/stores/qrCache'
import { createServerController, resetStatus } from '../../src/stores/serverController'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, settle, translator } from './helpers'

const running = {
  running: true,
  pid: 4242,
  url: 'http://192.168.1.20:8080',
  urls: ['http://192.168.1.20:8080', 'http://[2001:db8::20]:8080'],
  port: 8080,
}

function setup(answers: Record<string, FakeAnswer | FakeAnswer[]> = {}, options: { path?: string; engine?: EngineStatus | null } = {}) {
  const bridge = fakeHost({
    answers: {
      start_server: { value: running },
      stop_server: { value: null },
      generate_qr: { value: { data: 'data:image/png;base64,AA==' } },
      save_config: { value: null },
      ...answers,
    },
  })
  const { config } = createConfigStore(bridge.host)
  config.path = options.path ?? '/srv/share'
  const engine = { engineStatus: ref<EngineStatus | null>('engine' in options ? options.engine! : { exists: true, version: '1.0' }) }
  const log = createLogStore()
  const qr = createQrCache(bridge.host)
  const toasts = recorder()
  const server = createServerController({ host: bridge.host, config, engine, log, qr, notify: toasts.notify, t: translator() })
  return { ...bridge, server, log, qr, config, toasts: toasts.toasts, lines: () => log.logs.value }
}

describe('start', () => {
  it.each([
    { name: 'no folder', path: '', engine: { exists: true, version: null }, toast: 'Please select a folder path first' },
    { name: 'no engine record', path: '/a', engine: null, toast: 'Please download the engine first' },
    { name: 'engine missing', path: '/a', engine: { exists: false, version: null }, toast: 'Please download the engine first' },
    { name: 'both missing', path: '', engine: null, toast: 'Please select a folder path first' },
  ])('with $name only warns', async ({ path, engine, toast }) => {
    const s = setup({}, { path, engine })
    await s.server.startServer()
    expect(s.toasts).toEqual([{ kind: 'warning', text: toast }])
    expect(s.lines()).toEqual([])
    expect(s.fake.calls).toEqual([])
  })

  it('sends every field, logs the result, lists the URLs and makes their QR codes', async () => {
    const s = setup()
    s.config.future_key = 'kept'
    const pending = s.server.startServer()
    expect(s.server.loading.value).toBe(true)
    await pending
    expect(s.callsOf('start_server')[0]?.args).toEqual({ config: { ...s.config } })
    expect(s.callsOf('generate_qr').map((call) => call.args)).toEqual(running.urls.map((data) => ({ data })))
    expect(s.lines()).toEqual([
      'Starting service...',
      `Start complete: ${JSON.stringify(running)}`,
      'Service started: http://192.168.1.20:8080, http://[2001:db8::20]:8080',
      'loading reset',
    ])
    expect(s.toasts).toEqual([{ kind: 'success', text: 'Service started: ' }])
    expect(s.server.running.value).toBe(true)
    expect(s.server.serverUrls.value).toEqual(running.urls)
    expect(s.qr.qrCodes.value).toEqual(['data:image/png;base64,AA==', 'data:image/png;base64,AA=='])
    expect(s.server.loading.value).toBe(false)
  })

  it.each([
    { name: 'only url', status: { ...running, urls: [] }, urls: ['http://192.168.1.20:8080'] },
    { name: 'no urls key', status: { running: true, pid: 1, url: 'http://h:1', port: 1 }, urls: ['http://h:1'] },
  ])('takes the single URL when the list is empty ($name)', async ({ status, urls }) => {
    const s = setup({ start_server: { value: status } })
    await s.server.startServer()
    expect(s.server.serverUrls.value).toEqual(urls)
  })

  it('enters the running state without URLs and keeps the old list and images', async () => {
    const s = setup({ start_server: [{ value: running }, { value: { ...running, url: null, urls: [] } }] })
    await s.server.startServer()
    const before = s.qr.qrCodes.value
    s.log.clearLogs()
    await s.server.startServer()
    expect(s.server.running.value).toBe(true)
    expect(s.lines()).toEqual(['Starting service...', expect.stringMatching(/^Start complete: /), 'loading reset'])
    expect(s.server.serverUrls.value).toEqual(running.urls)
    expect(s.qr.qrCodes.value).toBe(before)
  })

  it('logs a failure with the error unchanged, then "loading reset"', async () => {
    const error = 'tarvel 启动失败 (exit code: 2)\n命令: /opt/tarvel /srv -p 8080 -i 0.0.0.0 -i :: -v\n请查看日志获取详细信息'
    const s = setup({ start_server: { error } })
    await s.server.startServer()
    expect(s.lines()).toEqual(['Starting service...', `Start failed: ${error}`, 'loading reset'])
    expect(s.toasts).toEqual([{ kind: 'error', text: `Start failed: ${error}` }])
    expect(s.server.serverStatus.value).toBeNull()
    expect(s.server.loading.value).toBe(false)
  })

  it('leaves the running state on a start result that is not running', async () => {
    const s = setup({ start_server: [{ value: running }, { value: { ...running, running: false } }] })
    await s.server.startServer()
    await s.server.startServer()
    expect(s.server.running.value).toBe(false)
  })
})

describe('stop', () => {
  it('returns to the idle view', async () => {
    const s = setup()
    await s.server.startServer()
    s.log.clearLogs()
    await s.server.stopServer()
    expect(s.server.serverStatus.value).toEqual(resetStatus())
    expect(s.server.serverUrls.value).toEqual([])
    expect(s.qr.qrCodes.value).toEqual([])
    expect(s.lines()).toEqual(['Stopping service...', 'Service stopped'])
    expect(s.toasts.at(-1)).toEqual({ kind: 'info', text: 'Service stopped' })
    expect(s.server.loading.value).toBe(false)
  })

  it('keeps the running state when the stop fails', async () => {
    const s = setup({ stop_server: { error: 'poisoned lock: another task failed inside' } })
    await s.server.startServer()
    s.log.clearLogs()
    await s.server.stopServer()
    expect(s.server.running.value).toBe(true)
    expect(s.lines()).toEqual(['Stopping service...'])
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: 'Stop failed: poisoned lock: another task failed inside' })
  })
})

describe('an engine that ends by itself', () => {
  it('turns the page idle without a toast', async () => {
    const s = setup()
    await s.server.startServer()
    const toasts = s.toasts.length
    s.server.onServerStopped()
    expect(s.server.serverStatus.value).toEqual(resetStatus())
    expect(s.server.serverUrls.value).toEqual([])
    expect(s.qr.qrCodes.value).toEqual([])
    expect(s.toasts).toHaveLength(toasts)
  })

  it('is not mistaken for the page\'s own stop, which has its own toast and line', async () => {
    const s = setup({ stop_server: { hold: true } })
    await s.server.startServer()
    const stopping = s.server.stopServer()
    await settle()
    s.server.onServerStopped()
    expect(s.server.running.value).toBe(true)
    s.fake.release('stop_server', { value: null })
    await stopping
    expect(s.toasts.at(-1)).toEqual({ kind: 'info', text: 'Service stopped' })
  })

  it('changes nothing while idle', () => {
    const s = setup()
    s.server.onServerStopped()
    expect(s.server.serverStatus.value).toBeNull()
  })
})

describe('a page loaded while the engine may already serve', () => {
  it.each([
    { name: 'a running engine shows its card, URLs and QR codes', answer: { value: running }, urls: running.urls },
    { name: 'an idle engine leaves the page idle', answer: { value: resetStatus() }, urls: [] },
    { name: 'a failed question leaves the page idle', answer: { error: 'poisoned lock: another task failed inside' }, urls: [] },
  ])('$name', async ({ answer, urls }) => {
    const s = setup({ get_server_status: answer })
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.server.showServing()
    consoleError.mockRestore()
    expect(s.server.running.value).toBe(urls.length > 0)
    expect(s.server.serverUrls.value).toEqual(urls)
    expect(s.qr.qrCodes.value).toHaveLength(urls.length)
    expect(s.toasts).toEqual([])
  })
})
