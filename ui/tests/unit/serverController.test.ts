import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { EngineStatus } from '../../src/bridge'
import { createConfigStore } from '../../src/stores/configStore'
import { createLogStore } from '../../src/stores/logStore'
import { createQrCache } from '../../src/stores/qrCache'
import { createServerController, EARLY_EXIT_MS, resetStatus } from '../../src/stores/serverController'
import { createShareAddresses } from '../../src/stores/shareAddresses'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, settle, translator } from './helpers'

const running = {
  running: true,
  pid: 4242,
  url: 'http://192.168.1.20:8080',
  urls: ['http://192.168.1.20:8080', 'http://[2001:db8::20]:8080'],
  port: 8080,
}

const labelled = [
  { url: running.urls[0], interface: 'wlan0', kind: 'wifi', default_route: true, recommended: true },
  { url: running.urls[1], interface: 'wlan0', kind: 'wifi', default_route: true, recommended: false },
]

function setup(
  answers: Record<string, FakeAnswer | FakeAnswer[]> = {},
  options: { path?: string; engine?: EngineStatus | null; ready?: Promise<unknown> } = {},
) {
  const bridge = fakeHost({
    answers: {
      start_server: { value: running },
      stop_server: { value: null },
      generate_qr: { value: { data: 'data:image/png;base64,AA==' } },
      save_config: { value: null },
      get_server_status: { value: resetStatus() },
      find_free_port: { value: 8080 },
      list_share_addresses: { value: labelled },
      check_share_addresses: { value: { addresses: [], firewall: null } },
      ...answers,
    },
  })
  const { config } = createConfigStore(bridge.host)
  config.path = options.path ?? '/srv/share'
  const engineStatus = ref<EngineStatus | null>('engine' in options ? options.engine! : { exists: true, version: '1.0' })
  // A second look finds what get_engine_status answers (the engine as it was, unless a test says otherwise).
  const engine = {
    engineStatus,
    recheck: async () => {
      if ('get_engine_status' in answers) engineStatus.value = await bridge.host.getEngineStatus()
    },
  }
  const log = createLogStore()
  const qr = createQrCache(bridge.host)
  const addresses = createShareAddresses(bridge.host)
  const toasts = recorder()
  const server = createServerController({
    host: bridge.host,
    config,
    engine,
    log,
    qr,
    addresses,
    notify: toasts.notify,
    t: translator(),
    ready: options.ready,
  })
  return { ...bridge, server, log, qr, addresses, config, engine, toasts: toasts.toasts, lines: () => log.logs.value }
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

  it('asks for the engine again when none is known, and starts with one placed by hand since', async () => {
    const s = setup(
      { get_engine_status: { value: { exists: true, version: 'tarvel 0.5.1', path: '/e' } } },
      { engine: { exists: false, version: null } },
    )
    await s.server.startServer()
    expect(s.callsOf('get_engine_status')).toHaveLength(1)
    expect(s.callsOf('start_server')).toHaveLength(1)
    expect(s.toasts.filter((toast) => toast.kind === 'warning')).toEqual([])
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

  it('makes the QR codes in the ranked order, the recommended address first', async () => {
    const ranked = [
      { url: running.urls[1], interface: 'wg0', kind: 'vpn', default_route: true, recommended: true },
      { url: running.urls[0], interface: 'docker0', kind: 'virtual', default_route: false, recommended: false },
    ]
    const s = setup({ list_share_addresses: { value: ranked } })
    await s.server.startServer()
    expect(s.callsOf('generate_qr').map((call) => call.args.data)).toEqual([running.urls[1], running.urls[0]])
    expect(s.addresses.addresses.value).toEqual(ranked)
    expect(s.server.serverUrls.value).toEqual(running.urls)
  })

  it.each([
    { name: 'fails', answer: { error: 'command list_share_addresses not found' } },
    { name: 'answers nothing', answer: { value: [] } },
  ])('keeps the URLs in their order, unlabelled, when the address list $name', async ({ answer }) => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {})
    const s = setup({ list_share_addresses: answer })
    await s.server.startServer()
    quiet.mockRestore()
    expect(s.addresses.addresses.value.map((a) => [a.url, a.kind, a.recommended])).toEqual([
      [running.urls[0], 'other', true],
      [running.urls[1], 'other', false],
    ])
    expect(s.qr.qrCodes.value).toHaveLength(2)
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

  it('logs a failure with the whole command line but toasts one short sentence', async () => {
    const error = 'tarvel 启动失败 (exit code: 2)\n命令: /opt/tarvel /srv -p 8080 -i 0.0.0.0 -i :: -v\n请查看日志获取详细信息'
    const s = setup({ start_server: { error } })
    await s.server.startServer()
    expect(s.lines()).toEqual([
      'Starting service...',
      'Start failed: tarvel failed to start (exit code: 2)\nCommand: /opt/tarvel /srv -p 8080 -i 0.0.0.0 -i :: -v\nSee the log for details',
      'loading reset',
    ])
    expect(s.toasts).toEqual([{ kind: 'error', text: 'The engine could not start (exit code 2)' }])
    expect(s.server.running.value).toBe(false)
    expect(s.server.loading.value).toBe(false)
  })

  it('refuses a username with a colon before asking the core', async () => {
    const s = setup()
    s.config.auth_username = 'ad:min'
    s.config.auth_password = 'secret'
    await s.server.startServer()
    expect(s.toasts).toEqual([{ kind: 'warning', text: 'The username cannot contain a colon (:)' }])
    expect(s.callsOf('start_server')).toEqual([])
  })

  it('says once that a stop cancelled the start, not that the engine failed', async () => {
    const s = setup({ start_server: { error: '启动已被停止操作取消' } })
    await s.server.startServer()
    expect(s.lines()).toEqual(['Starting service...', 'The start was cancelled by Stop', 'loading reset'])
    expect(s.toasts).toEqual([{ kind: 'info', text: 'The start was cancelled by Stop' }])
    expect(s.callsOf('find_free_port')).toEqual([])
  })

  it('waits for the stored options and the engine state before judging a start', async () => {
    let markReady = () => {}
    const ready = new Promise<void>((resolve) => (markReady = resolve))
    const s = setup({}, { path: '', engine: null, ready })
    const pending = s.server.startServer()
    await settle()
    expect(s.toasts).toEqual([])
    s.config.path = '/srv/loaded'
    s.engine.engineStatus.value = { exists: true, version: '1.0' }
    markReady()
    await pending
    expect(s.callsOf('start_server')[0]?.args).toMatchObject({ config: { path: '/srv/loaded' } })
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
    expect(s.addresses.addresses.value).toEqual([])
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
  const ranked = [running.urls[1]!, running.urls[0]!].map((url, i) => ({
    url,
    interface: 'wlan0',
    kind: 'wifi',
    default_route: true,
    recommended: i === 0,
  }))
  it.each<{ name: string; answers: Record<string, FakeAnswer>; urls: string[] }>([
    {
      name: 'a running engine shows its card with the ranked URLs and their QR codes',
      answers: { get_server_status: { value: running }, list_share_addresses: { value: ranked } },
      urls: ranked.map((address) => address.url),
    },
    {
      name: 'without a ranking the status\'s own URLs show',
      answers: { get_server_status: { value: running }, list_share_addresses: { error: 'no links' } },
      urls: running.urls,
    },
    { name: 'an idle engine leaves the page idle', answers: { get_server_status: { value: resetStatus() } }, urls: [] },
    {
      name: 'a failed question leaves the page idle',
      answers: { get_server_status: { error: 'poisoned lock: another task failed inside' } },
      urls: [],
    },
  ])('$name', async ({ answers, urls }) => {
    const s = setup(answers)
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.server.showServing()
    consoleError.mockRestore()
    expect(s.server.running.value).toBe(urls.length > 0)
    expect(s.server.serverUrls.value).toEqual(urls)
    expect(s.qr.qrCodes.value).toHaveLength(urls.length)
    expect(s.toasts).toEqual([])
  })
})

describe('after a failed start the page shows what the core holds', () => {
  const engineEnded = 'tarvel 启动失败 (exit code: 1)\n命令: /opt/tarvel /srv -p 8080 -v\n请查看日志获取详细信息'

  it('turns idle when a restart stopped the old engine and the new one failed on a taken port', async () => {
    const s = setup({ start_server: [{ value: running }, { error: engineEnded }], find_free_port: { value: 8081 } })
    await s.server.startServer()
    await s.server.startServer()
    expect(s.callsOf('get_server_status')).toHaveLength(1)
    expect(s.server.running.value).toBe(false)
    expect(s.server.serverUrls.value).toEqual([])
    expect(s.qr.qrCodes.value).toEqual([])
    expect(s.callsOf('find_free_port')[0]?.args).toEqual({ interfaces: '::', port: 8080 })
    const toast = s.toasts.at(-1)!
    expect(toast).toMatchObject({ kind: 'errorWithAction', text: 'Port 8080 is in use by another program' })
    expect(toast.action?.label).toBe('Use port 8081 instead')

    s.fake.answer('start_server', { value: { ...running, port: 8081 } })
    toast.action!.run()
    await settle(40)
    expect(s.config.port).toBe(8081)
    expect(s.callsOf('start_server').at(-1)?.args).toMatchObject({ config: { port: 8081 } })
    expect(s.server.running.value).toBe(true)
  })

  it('keeps the running view when the old engine still runs (a refused restart)', async () => {
    const s = setup({
      start_server: [{ value: running }, { error: '端口号不能为 0' }],
      get_server_status: { value: { running: true, pid: running.pid, url: running.url, urls: [running.url], port: null } },
    })
    await s.server.startServer()
    await s.server.startServer()
    expect(s.server.running.value).toBe(true)
    expect(s.server.serverUrls.value).toEqual(running.urls)
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: 'Start failed: The port cannot be 0' })
    expect(s.callsOf('find_free_port')).toHaveLength(0)
  })

  it.each([
    { name: 'a free port and no word of it', line: 'fatal: bad things', text: 'The engine could not start (exit code 1)' },
    {
      name: 'a free port but output saying it was taken',
      line: 'error: cannot listen on 0.0.0.0:8080: Address already in use (os error 98)',
      text: 'Port 8080 is in use by another program',
    },
  ])('offers no other port with $name', async ({ line, text }) => {
    const s = setup({ start_server: { hold: true } })
    const pending = s.server.startServer()
    await settle()
    s.log.addLog(s.server.readEngineLine(line))
    s.fake.release('start_server', { error: engineEnded })
    await pending
    expect(s.toasts).toEqual([{ kind: 'error', text }])
  })

  it('logs a status it could not read and changes nothing', async () => {
    const s = setup({
      start_server: [{ value: running }, { error: '服务正在启动中，请稍候' }],
      get_server_status: { error: 'poisoned lock: another task failed inside' },
    })
    await s.server.startServer()
    await s.server.startServer()
    expect(s.server.running.value).toBe(true)
    expect(s.lines()).toContain('Could not read the service status: poisoned lock: another task failed inside')
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: 'Start failed: The service is starting, please wait' })
  })
})

describe('log lines', () => {
  it.each([
    ['无法确认 firewalld 是否放行端口 8080：firewalld 没有在 1 秒内回应', 'Could not tell whether firewalld lets port 8080 through: firewalld did not answer within 1 second'],
    ['Serving /srv on 0.0.0.0:8080', 'Serving /srv on 0.0.0.0:8080'],
  ])('the core\'s own lines read in the page\'s language, the engine\'s as they came: %s', (line, shown) => {
    expect(setup().server.readEngineLine(line)).toBe(shown)
  })
})

describe('an engine that ends right after its start', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it.each([
    { after: EARLY_EXIT_MS - 100, toast: true },
    { after: EARLY_EXIT_MS + 100, toast: false },
  ])('ending $after ms after server-started: error toast $toast', async ({ after, toast }) => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const s = setup()
    await s.server.startServer()
    s.server.onServerStarted(running.urls)
    vi.setSystemTime(Date.now() + after)
    s.log.addLog(s.server.readEngineLine('tarvel 已退出 (exit code: 3)'))
    s.server.onServerStopped()
    expect(s.lines().at(-1)).toBe('tarvel exited (exit code: 3)')
    expect(s.server.running.value).toBe(false)
    const errors = s.toasts.filter((t) => t.kind === 'error')
    expect(errors).toEqual(toast ? [{ kind: 'error', text: 'The engine stopped right after starting: exit code 3' }] : [])
  })

  it('is shown idle even when its end is noticed before the start has answered', async () => {
    const s = setup({ start_server: { hold: true }, get_server_status: { value: resetStatus() } })
    const pending = s.server.startServer()
    await settle()
    s.server.onServerStarted(running.urls)
    s.server.onServerStopped()
    s.fake.release('start_server', { value: running })
    await pending
    expect(s.server.running.value).toBe(false)
    expect(s.toasts.map((t) => t.kind)).toEqual(['error', 'success'])
  })
})

describe('a start or stop from the tray', () => {
  it('takes over the running state of a start the page did not make', async () => {
    const s = setup({ get_server_status: { value: running }, list_share_addresses: { error: 'no links' } })
    s.server.onServerStarted(running.urls)
    await settle(40)
    expect(s.server.running.value).toBe(true)
    expect(s.server.serverUrls.value).toEqual(running.urls)
    expect(s.callsOf('generate_qr')).toHaveLength(2)
  })

  it('leaves the page\'s own start to itself', async () => {
    const s = setup({ start_server: { hold: true }, get_server_status: { value: running } })
    const pending = s.server.startServer()
    await settle()
    s.server.onServerStarted(running.urls)
    await settle()
    expect(s.callsOf('get_server_status')).toEqual([])
    s.fake.release('start_server', { value: running })
    await pending
  })

  it('shows a failed tray start like its own, in the log and as a toast', () => {
    const s = setup()
    s.server.onTrayFailure({ action: 'start', error: '端口号不能为 0' })
    s.server.onTrayFailure({ action: 'stop', error: 'poisoned lock: another task failed inside' })
    expect(s.lines()).toEqual(['Start failed: The port cannot be 0'])
    expect(s.toasts).toEqual([
      { kind: 'error', text: 'Start failed: The port cannot be 0' },
      { kind: 'error', text: 'Stop failed: poisoned lock: another task failed inside' },
    ])
  })
})

describe('the check of the running share\'s addresses', () => {
  const checked = {
    addresses: [
      { url: running.urls[0], answers: true, reason: 'HTTP 200' },
      { url: running.urls[1], answers: false, reason: 'Couldn\'t connect to server' },
    ],
    firewall: { name: 'ufw', port: 8080, command: 'sudo ufw allow 8080/tcp' },
  }

  it('runs once the addresses show, marks each one and logs the one that does not answer', async () => {
    const s = setup({ check_share_addresses: { value: checked } })
    await s.server.startServer()
    await settle()
    const calls = s.fake.calls.map((call) => call.name)
    expect(calls.indexOf('check_share_addresses')).toBeGreaterThan(calls.lastIndexOf('generate_qr'))
    expect(s.addresses.checks.value[running.urls[0]!]?.answers).toBe(true)
    expect(s.addresses.checks.value[running.urls[1]!]?.answers).toBe(false)
    expect(s.addresses.firewall.value).toEqual(checked.firewall)
    expect(s.lines()).toContain(`${running.urls[1]} does not answer: Couldn't connect to server`)
    expect(s.toasts).toEqual([{ kind: 'success', text: 'Service started: ' }])
  })

  it('drops an answer that comes after the share stopped', async () => {
    const s = setup({ check_share_addresses: { hold: true } })
    await s.server.startServer()
    await s.server.stopServer()
    s.fake.release('check_share_addresses', { value: checked })
    await settle()
    expect(s.addresses.checks.value).toEqual({})
    expect(s.addresses.firewall.value).toBeNull()
    expect(s.lines().some((line) => line.includes('does not answer'))).toBe(false)
  })

  it('keeps the firewall hint away for a port already let through, and shows nothing when the check fails', async () => {
    const s = setup({ check_share_addresses: [{ value: checked }, { value: checked }, { error: 'poisoned lock: another task failed inside' }] })
    await s.server.startServer()
    await settle()
    s.addresses.markAllowed(8080)
    expect(s.addresses.firewall.value).toBeNull()
    await s.addresses.check()
    expect(s.addresses.firewall.value).toBeNull()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await s.addresses.check()).toEqual({ current: false })
    consoleError.mockRestore()
  })
})

describe("the share's local name, announced after the start", () => {
  const named = [
    ...labelled,
    { url: 'http://desk.local:8080/', interface: '', kind: 'mdns', default_route: false, recommended: false },
  ]

  // The first listing is the one asked before the name came in.
  it.each([
    { name: 'once the card shows', whileStarting: false },
    { name: 'while the start waits for its answer', whileStarting: true },
  ])('is listed with its code when it comes $name', async ({ whileStarting }) => {
    const s = setup({ start_server: { hold: true }, list_share_addresses: [{ value: labelled }, { value: named }] })
    const started = s.server.startServer()
    await settle()
    if (whileStarting) s.server.onShareAddressesChanged()
    s.fake.release('start_server', { value: running })
    await started
    if (!whileStarting) s.server.onShareAddressesChanged()
    await vi.waitFor(() => expect(s.qr.qrCodes.value).toHaveLength(3))
    expect(s.addresses.addresses.value).toEqual(named)
    expect(s.callsOf('generate_qr').slice(-3).map((call) => call.args.data)).toEqual(named.map((a) => a.url))
  })

  it('lists nothing while no share runs', async () => {
    const s = setup()
    s.server.onShareAddressesChanged()
    await settle()
    expect(s.callsOf('list_share_addresses')).toEqual([])
  })
})
