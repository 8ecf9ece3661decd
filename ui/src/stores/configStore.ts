// The serving options being edited: loaded once at start-up, saved 500 ms after the last change.
// Until the stored record has answered nothing is saved (a save would write the defaults over it), and
// what the user changed meanwhile is laid over the record when it comes: a folder picked at once stays.
import { reactive, toRaw, watch } from 'vue'
import { errorText, type Host, type ServerConfig } from '../bridge'
import type { Translate } from '../i18n'
import { translateCoreText } from '../lib/coreText'
import type { Notifier } from '../lib/notifier'

export const SAVE_DELAY_MS = 500

declare const __DEFAULT_MIRROR_PREFIX__: string

export function defaultConfig(): ServerConfig {
  return {
    path: '',
    port: 8080,
    interfaces: '::',
    auth_username: '',
    auth_password: '',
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
    github_proxy: __DEFAULT_MIRROR_PREFIX__,
  }
}

// The stored record as the page uses it: "0.0.0.0" shows as "::" (the engine then listens on
// both families), and a missing credential is the page's empty text, which the core treats the
// same for serving but refuses when only one of the two is filled in.
export function normaliseLoaded(loaded: Partial<ServerConfig>): Partial<ServerConfig> {
  const record: Partial<ServerConfig> = { ...loaded }
  if (record.interfaces === '0.0.0.0') record.interfaces = '::'
  if (record.auth_username === null) record.auth_username = ''
  if (record.auth_password === null) record.auth_password = ''
  return record
}

// Where the user hears about options that could not be read or kept: a warning toast and a log line.
export interface ConfigFeedback {
  notify: Pick<Notifier, 'warning'>
  addLog: (line: string) => void
  t: Translate
}

export function createConfigStore(host: Pick<Host, 'loadConfig' | 'saveConfig'>, feedback?: ConfigFeedback) {
  const config = reactive<ServerConfig>(defaultConfig())
  let loaded = false
  let saveTimer: ReturnType<typeof setTimeout> | undefined
  // A save that keeps failing the same way is told once, not after every keystroke.
  let lastSaveError: string | null = null

  function warn(key: string, values: Record<string, unknown>) {
    if (!feedback) return
    const text = feedback.t(key, values)
    feedback.addLog(text)
    feedback.notify.warning(text)
  }

  const inPageLanguage = (text: string) => (feedback ? translateCoreText(text, feedback.t) : text)

  function editedSinceStart(): Partial<ServerConfig> {
    const start = defaultConfig()
    return Object.fromEntries(Object.entries(toRaw(config)).filter(([key, value]) => start[key] !== value))
  }

  async function loadConfig() {
    let record: Partial<ServerConfig> | null = null
    try {
      record = await host.loadConfig()
    } catch (error) {
      console.error('Failed to load config:', error)
      warn('messages.configUnreadable', { error: inPageLanguage(errorText(error)) })
    }
    const edited = editedSinceStart()
    loaded = true
    if (record && typeof record === 'object') Object.assign(config, normaliseLoaded(record), edited)
    else if (Object.keys(edited).length > 0) saveLater()
  }

  async function saveConfig() {
    try {
      const saved = await host.saveConfig({ ...toRaw(config) })
      lastSaveError = null
      if (saved?.broken_copy) {
        warn('messages.configKeptBroken', { reason: inPageLanguage(saved.reason), path: saved.broken_copy })
      }
    } catch (error) {
      console.error('Save config failed:', error)
      const text = inPageLanguage(errorText(error))
      if (text !== lastSaveError) warn('messages.saveConfigFailed', { error: text })
      lastSaveError = text
    }
  }

  function cleanup() {
    clearTimeout(saveTimer)
    saveTimer = undefined
  }

  // The page is about to go: what waits for its delay is saved now.
  async function flush() {
    if (saveTimer === undefined) return
    cleanup()
    await saveConfig()
  }

  // Synchronous, so the two options never reach a save, a start or the screen disagreeing.
  watch(
    () => config.upload,
    (upload, before) => {
      if (before && !upload) config.mkdir = false
    },
    { flush: 'sync' },
  )

  function saveLater() {
    cleanup()
    saveTimer = setTimeout(() => {
      saveTimer = undefined
      void saveConfig()
    }, SAVE_DELAY_MS)
  }

  watch(
    config,
    () => {
      if (loaded) saveLater()
    },
    { deep: true, flush: 'sync' },
  )

  return { config, loadConfig, saveConfig, cleanup, flush }
}

export type ConfigStore = ReturnType<typeof createConfigStore>
