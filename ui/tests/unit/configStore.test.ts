import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createConfigStore, defaultConfig, SAVE_DELAY_MS } from '../../src/stores/configStore'
import { createEngineStore } from '../../src/stores/engineStore'
import { createStartup } from '../../src/stores/startup'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, settle, translator } from './helpers'

const coreDefault = {
  path: '',
  port: 8080,
  interfaces: '0.0.0.0',
  auth_username: null,
  auth_password: null,
  upload: false,
  mkdir: false,
  color_scheme: 'squirrel',
  title: 'tarvel',
  compress: '',
  hidden: false,
  random_route: false,
  readme: false,
  download: false,
  webdav: false,
  github_proxy: '',
}

function setup(loaded: unknown = coreDefault) {
  const bridge = fakeHost({ answers: { load_config: { value: loaded }, save_config: { value: null } } })
  const store = createConfigStore(bridge.host)
  const saves = () => bridge.callsOf('save_config').map((call) => call.args.config as Record<string, unknown>)
  return { ...bridge, store, saves }
}

describe('ConfigStore', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('saves once, 500 ms after the last of a burst of changes, with the values of that moment', async () => {
    const { store, saves } = setup()
    await store.loadConfig()
    for (const title of ['t', 'ti', 'tit', 'titl', 'title']) {
      store.config.title = title
      vi.advanceTimersByTime(100)
    }
    vi.advanceTimersByTime(SAVE_DELAY_MS - 101)
    expect(saves()).toHaveLength(0)
    vi.advanceTimersByTime(1)
    await settle()
    expect(saves()).toEqual([{ ...defaultConfig(), title: 'title' }])
  })

  it('saves nested changes and new keys as well', async () => {
    const { store, saves } = setup()
    await store.loadConfig()
    store.config.extra = { deep: 1 }
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    ;(store.config.extra as { deep: number }).deep = 2
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(saves().map((saved) => saved.extra)).toEqual([{ deep: 1 }, { deep: 2 }])
  })

  it.each([
    {
      name: 'the first run (core defaults)',
      loaded: coreDefault,
      shown: {},
      saved: false,
    },
    {
      name: 'stored options equal to the page defaults',
      loaded: { ...coreDefault, interfaces: '::', auth_username: '', auth_password: '' },
      shown: {},
      saved: false,
    },
    {
      name: 'a stored 0.0.0.0 among other changes',
      loaded: { ...coreDefault, path: '/srv/share', port: 9000 },
      shown: { path: '/srv/share', port: 9000, interfaces: '::' },
      saved: true,
    },
    {
      name: 'an adapter address',
      loaded: { ...coreDefault, interfaces: '192.168.1.20' },
      shown: { interfaces: '192.168.1.20' },
      saved: true,
    },
    {
      name: 'a record lacking keys, with one the page does not know',
      loaded: { path: '/a', future_key: 'kept' },
      shown: { path: '/a', future_key: 'kept' },
      saved: true,
    },
    {
      name: 'mkdir on while upload is off',
      loaded: { ...coreDefault, mkdir: true },
      shown: { mkdir: true, upload: false },
      saved: true,
    },
  ])('loads $name', async ({ loaded, shown, saved }) => {
    const { store, saves } = setup(loaded)
    await store.loadConfig()
    expect({ ...store.config }).toEqual({ ...defaultConfig(), ...shown })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(saves()).toEqual(saved ? [{ ...defaultConfig(), ...shown }] : [])
  })

  it.each([
    ['a failed load', { error: 'expected value at line 1 column 1' }],
    ['no record', { value: null }],
  ])('keeps the defaults after %s', async (_name, answer) => {
    const bridge = fakeHost({ answers: { load_config: answer } })
    const store = createConfigStore(bridge.host)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await store.loadConfig()
    expect({ ...store.config }).toEqual(defaultConfig())
  })

  it.each([
    {
      name: 'over the stored options',
      answer: { value: { ...coreDefault, path: '/srv/old', port: 9000 } },
      shown: { path: '/srv/picked', port: 9000 },
    },
    { name: 'over a first run', answer: { value: coreDefault }, shown: { path: '/srv/picked' } },
    { name: 'after a failed load', answer: { error: 'boom' }, shown: { path: '/srv/picked' } },
  ])('keeps a folder picked while the options load, $name, and saves only once they came', async ({ answer, shown }) => {
    const bridge = fakeHost({ answers: { load_config: { hold: true }, save_config: { value: null } } })
    const store = createConfigStore(bridge.host)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const loading = store.loadConfig()
    store.config.path = '/srv/picked'
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2)
    await settle()
    expect(bridge.callsOf('save_config')).toHaveLength(0)

    bridge.fake.release('load_config', answer)
    await loading
    expect({ ...store.config }).toEqual({ ...defaultConfig(), ...shown })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(bridge.callsOf('save_config').map((call) => call.args.config)).toEqual([{ ...defaultConfig(), ...shown }])
  })

  it('clears mkdir at once when upload goes off, and only then', async () => {
    const { store, saves } = setup()
    await store.loadConfig()
    store.config.upload = true
    store.config.mkdir = true
    expect(store.config.mkdir).toBe(true)
    store.config.upload = false
    expect(store.config.mkdir).toBe(false)
    store.config.mkdir = true
    store.config.upload = false
    expect(store.config.mkdir).toBe(true)
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(saves()).toHaveLength(1)
  })

  it('drops a pending save on cleanup', async () => {
    const { store, saves } = setup()
    await store.loadConfig()
    store.config.port = 9090
    store.cleanup()
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2)
    await settle()
    expect(saves()).toHaveLength(0)
  })

  it('saves a pending edit before the shell lets the page go, and nothing when none waits', async () => {
    const { store, saves, host, fake } = setup()
    await store.loadConfig()
    host.beforeRelease(() => store.flush())
    await fake.releasePage()
    expect(saves()).toHaveLength(0)

    store.config.port = 9191
    await fake.releasePage()
    expect(saves().map((config) => config.port)).toEqual([9191])
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2)
    await settle()
    expect(saves()).toHaveLength(1)
  })

  it('keeps working after a failed save', async () => {
    const bridge = fakeHost({
      answers: { load_config: { value: coreDefault }, save_config: [{ error: 'Permission denied (os error 13)' }, { value: null }] },
    })
    const store = createConfigStore(bridge.host)
    await store.loadConfig()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    store.config.port = 1
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(consoleError).toHaveBeenCalledWith('Save config failed:', 'Permission denied (os error 13)')
    store.config.port = 2
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await settle()
    expect(bridge.callsOf('save_config').map((call) => (call.args.config as { port: number }).port)).toEqual([1, 2])
  })
})

describe('options that could not be read or kept', () => {
  function told(answers: Record<string, FakeAnswer | FakeAnswer[]>) {
    const bridge = fakeHost({ answers })
    const toasts = recorder()
    const lines: string[] = []
    const store = createConfigStore(bridge.host, { notify: toasts.notify, addLog: (line) => lines.push(line), t: translator() })
    return { ...bridge, store, toasts: toasts.toasts, lines }
  }

  afterEach(() => {
    vi.useRealTimers()
  })

  it('warns at start-up why the stored options did not load, and keeps the defaults', async () => {
    const s = told({ load_config: { error: 'EOF while parsing a value at line 1 column 31' } })
    await s.store.loadConfig()
    const text = 'The saved options could not be read: EOF while parsing a value at line 1 column 31'
    expect(s.toasts).toEqual([{ kind: 'warning', text }])
    expect(s.lines).toEqual([text])
    expect(s.store.config).toEqual(defaultConfig())
  })

  it('says where the save kept the file that did not load', async () => {
    const s = told({ save_config: { value: { broken_copy: '/c/config.json.broken', reason: '配置文件过大（超过 1048576 字节）: /c/config.json' } } })
    await s.store.saveConfig()
    const text =
      'The saved options could not be read (The options file is too large (over 1048576 bytes): /c/config.json); the old file was kept as /c/config.json.broken'
    expect(s.toasts).toEqual([{ kind: 'warning', text }])
    expect(s.lines).toEqual([text])
  })

  it('tells a failing save once until it changes or succeeds', async () => {
    const refused = { error: '无法保留读不出的配置文件 /c/config.json，未保存: Permission denied (os error 13)' }
    const s = told({ save_config: [refused, refused, { error: 'No space left on device (os error 28)' }, { value: null }, refused] })
    for (let i = 0; i < 5; i++) await s.store.saveConfig()
    expect(s.lines).toEqual([
      'Options not saved: The unreadable options file /c/config.json could not be kept, so nothing was saved: Permission denied (os error 13)',
      'Options not saved: No space left on device (os error 28)',
      'Options not saved: The unreadable options file /c/config.json could not be kept, so nothing was saved: Permission denied (os error 13)',
    ])
  })
})

describe('start-up', () => {
  it('asks for the options and the engine together and is ready only when both answered', async () => {
    const bridge = fakeHost({
      answers: { load_config: { hold: true }, get_engine_status: { hold: true }, get_build_features: { value: { engine_download: true, self_update: true } } },
    })
    const toasts = recorder()
    const startup = createStartup(createEngineStore(bridge.host, toasts.notify, translator()), createConfigStore(bridge.host))
    const loading = startup.load()
    await settle()
    expect(bridge.fake.calls.map((call) => call.name).sort()).toEqual(['get_build_features', 'get_engine_status', 'load_config'])
    bridge.fake.release('get_engine_status', { value: { exists: true, version: '1.0' } })
    await settle()
    expect(startup.ready.value).toBe(false)
    bridge.fake.release('load_config', { error: 'boom' })
    await loading
    expect(startup.ready.value).toBe(true)
    await startup.whenReady
  })
})
