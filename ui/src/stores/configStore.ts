// The serving options being edited: loaded once at start-up, saved 500 ms after the last change.
import { reactive, toRaw, watch } from 'vue'
import type { Host, ServerConfig } from '../bridge'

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

export function createConfigStore(host: Pick<Host, 'loadConfig' | 'saveConfig'>) {
  const config = reactive<ServerConfig>(defaultConfig())
  let saveTimer: ReturnType<typeof setTimeout> | undefined

  async function loadConfig() {
    try {
      const loaded = await host.loadConfig()
      if (loaded && typeof loaded === 'object') Object.assign(config, normaliseLoaded(loaded))
    } catch (error) {
      console.error('Failed to load config:', error)
    }
  }

  async function saveConfig() {
    try {
      await host.saveConfig({ ...toRaw(config) })
    } catch (error) {
      console.error('Save config failed:', error)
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

  watch(
    config,
    () => {
      cleanup()
      saveTimer = setTimeout(() => {
        saveTimer = undefined
        void saveConfig()
      }, SAVE_DELAY_MS)
    },
    { deep: true, flush: 'sync' },
  )

  return { config, loadConfig, saveConfig, cleanup, flush }
}

export type ConfigStore = ReturnType<typeof createConfigStore>
