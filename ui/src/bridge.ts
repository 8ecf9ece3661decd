// The page's one way to the program: typed core commands, core events and the shell's services.
// Nothing else in the page touches window.__TARVEL__.

export interface RawBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
  // Run, and waited for, before the shell lets the page go while its window is hidden.
  beforeRelease?(hook: () => unknown): void
  // Where the program serves the page to a browser: called once the program has gone for good.
  onHostGone?(handler: () => void): void
}

export interface ServerConfig {
  path: string
  port: number
  interfaces: string
  auth_username: string | null
  auth_password: string | null
  upload: boolean
  mkdir: boolean
  color_scheme: string
  title: string
  compress: string
  hidden: boolean
  random_route: boolean
  readme: boolean
  download: boolean
  webdav: boolean
  github_proxy: string
  // Keys a newer core added travel back untouched.
  [extra: string]: unknown
}

// Whether this machine reached a URL of the running share, and why not.
export interface AddressCheck {
  url: string
  answers: boolean
  reason: string
}

// A firewall of this machine that may drop a phone's connection, and the command that lets the port through.
export interface FirewallHint {
  name: string
  port: number
  command: string
}

export interface ShareCheck {
  addresses: AddressCheck[]
  firewall: FirewallHint | null
}

export interface ServerStatus {
  running: boolean
  pid: number | null
  url: string | null
  urls: string[]
  port: number | null
}

export type AddressKind = 'wifi' | 'ethernet' | 'vpn' | 'virtual' | 'loopback' | 'other' | 'mdns'

// One URL of the running share, labelled; the core answers them best first.
export interface ShareAddress {
  url: string
  interface: string
  kind: AddressKind
  default_route: boolean
  recommended: boolean
}

// A file that arrived in the shared folder during the share: its path there ("/" between names), its size in
// bytes and when it last grew (milliseconds since 1970).
export interface Arrival {
  path: string
  size: number
  time: number
}

// What list_share_arrivals answers: how many arrived during the share, and the newest (at most 200) first.
export interface ArrivalList {
  total: number
  entries: Arrival[]
}

// One burst of arrivals: how many it held, the share's total since, and its newest entries first.
export interface ArrivalBurst extends ArrivalList {
  count: number
}

export interface EngineStatus {
  exists: boolean
  version: string | null
  path?: string
}

// What this build holds: a distribution build may leave out the engine download and the self-update.
export interface BuildFeatures {
  engine_download: boolean
  self_update: boolean
}

// What save_config answers when it first set an options file that did not load aside.
export interface KeptBrokenFile {
  broken_copy: string
  reason: string
}

export interface UpdaterConfig {
  endpoints: string[]
  proxy: string | null
}

export interface ManifestPlatform {
  url: string
  signature: string
}

// Whatever the manifest holds is passed on; the page reads these keys when present.
export interface UpdateManifest {
  version?: unknown
  platforms?: Record<string, ManifestPlatform | undefined>
  [key: string]: unknown
}

export interface ShellUpdate {
  version: string
  date: string | null
  body: string | null
}

export type UpdaterProgress =
  | { event: 'Started'; content_length: number | null }
  | { event: 'Progress'; chunk_length: number | null }
  | { event: 'Finished' }

export interface UpdateDownloadProgress {
  downloaded: number
  total: number
}

export interface CoreEvents {
  'server-log': string
  'server-started': unknown
  'server-stopped': null
  // The running share's list grew after its start (its local name was announced).
  'share-addresses-changed': null
  'share-files-arrived': ArrivalBurst
  'download-progress': number
  'update-download-progress': UpdateDownloadProgress
  // The engine lines the shell kept, in the event stream where they were taken (answers shell:kept_log).
  'shell:kept-log': string[]
  'folder-picked': { path: string; file: string }
  'folder-pick-failed': string
  'tray-action-failed': { action: string; error: string }
  'tray-show-qr': string
  // The notice of received files was clicked.
  'tray-show-received': null
  // Started for the tray on a desktop that shows none: the window came up instead.
  'tray-missing': null
  'auto-stop-changed': AutoStopState
  'auto-stopped': { seconds: number }
}

// "Stop sharing after": the limit in seconds (0: never) and what is left of a running share.
export interface AutoStopState {
  seconds: number
  left: number | null
}

export type Unlisten = () => void

export interface Host {
  getEngineStatus(): Promise<EngineStatus>
  downloadEngine(): Promise<unknown>
  // Each answers whether a download of its kind was running.
  cancelEngineDownload(): Promise<boolean>
  cancelManifestFetch(): Promise<boolean>
  cancelUpdateDownload(): Promise<boolean>
  installEngineFile(path: string): Promise<string>
  getBuildFeatures(): Promise<BuildFeatures>
  showWindow(): Promise<void>
  getUpdaterConfig(): Promise<UpdaterConfig>
  loadConfig(): Promise<Partial<ServerConfig> | null>
  saveConfig(config: ServerConfig): Promise<KeptBrokenFile | null>
  startServer(config: ServerConfig): Promise<ServerStatus>
  stopServer(): Promise<void>
  getServerStatus(): Promise<ServerStatus>
  findFreePort(interfaces: string, port: number): Promise<number>
  listShareAddresses(): Promise<ShareAddress[]>
  checkShareAddresses(): Promise<ShareCheck>
  allowThroughFirewall(): Promise<void>
  listShareArrivals(): Promise<ArrivalList>
  // The running share's login name, never its password; null without a login.
  getShareLogin(): Promise<string | null>
  generateQr(data: string): Promise<string>
  fetchUpdateManifest(url: string): Promise<UpdateManifest | null>
  downloadAndInstallUpdate(url: string, signature: string, version: string): Promise<void>
  getInstallDir(): Promise<string>
  getPackageType(): Promise<string>

  on<E extends keyof CoreEvents>(event: E, handler: (payload: CoreEvents[E]) => void): Promise<Unlisten>

  appVersion(): Promise<string>
  pickFolder(): Promise<string | null>
  pickFile(): Promise<string | null>
  openUrl(url: string): Promise<void>
  openFolder(path: string): Promise<void>
  // A received file, by its path in the shared folder: opened, or shown in its folder.
  openReceived(path: string): Promise<void>
  showReceived(path: string): Promise<void>
  updaterCheck(): Promise<ShellUpdate | null>
  updaterInstall(installerArgs: string[], onProgress: (progress: UpdaterProgress) => void): Promise<void>
  relaunch(): Promise<void>
  replayKeptLog(): Promise<void>
  beforeRelease(hook: () => Promise<void>): void
  // The program has quit under the page (a browser window outlives it); never called in the program's own view.
  onHostGone(handler: () => void): void
  // What happened at launch before the page listened: [{event, payload}], each given once.
  launchNotices(): Promise<Array<{ event: string; payload: unknown }>>
  // The tray menu and tooltip follow the page's language.
  setShellLanguage(language: string): Promise<void>
  getAutostart(): Promise<boolean>
  setAutostart(enabled: boolean): Promise<boolean>
  getAutoStop(): Promise<AutoStopState>
  setAutoStop(seconds: number): Promise<AutoStopState>
}

// The text a failed call carries: the bridge rejects with the error string itself, anything
// else (a thrown Error, a timeout) is shown by its message or its text form.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') {
    return error.message
  }
  return String(error)
}

export function createHost(raw: RawBridge): Host {
  const call = <T>(name: string, args?: Record<string, unknown>) => raw.invoke(name, args) as Promise<T>
  const nothing = async (p: Promise<unknown>) => {
    await p
  }

  return {
    getEngineStatus: () => call('get_engine_status'),
    downloadEngine: () => call('download_engine'),
    cancelEngineDownload: () => call('cancel_engine_download'),
    cancelManifestFetch: () => call('cancel_manifest_fetch'),
    cancelUpdateDownload: () => call('cancel_update_download'),
    installEngineFile: (path) => call('install_engine_file', { path }),
    getBuildFeatures: () => call('get_build_features'),
    showWindow: () => nothing(call('show_window_command')),
    getUpdaterConfig: () => call('get_updater_config'),
    loadConfig: () => call('load_config'),
    saveConfig: (config) => call('save_config', { config }),
    startServer: (config) => call('start_server', { config }),
    stopServer: () => nothing(call('stop_server')),
    getServerStatus: () => call('get_server_status'),
    findFreePort: (interfaces, port) => call('find_free_port', { interfaces, port }),
    listShareAddresses: () => call('list_share_addresses'),
    checkShareAddresses: () => call('check_share_addresses'),
    allowThroughFirewall: () => nothing(call('allow_through_firewall')),
    listShareArrivals: () => call('list_share_arrivals'),
    getShareLogin: () => call('get_share_login'),
    generateQr: async (data) => (await call<{ data: string }>('generate_qr', { data })).data,
    fetchUpdateManifest: (url) => call('fetch_update_manifest', { url }),
    downloadAndInstallUpdate: (url, signature, version) =>
      nothing(call('download_and_install_update', { url, signature, version })),
    getInstallDir: () => call('get_install_dir'),
    getPackageType: () => call('get_package_type'),

    on: (event, handler) => raw.listen(event, handler as (payload: unknown) => void),

    appVersion: () => call('shell:app_version'),
    pickFolder: () => call('shell:pick_folder'),
    pickFile: () => call('shell:pick_file'),
    openUrl: (url) => nothing(call('shell:open_url', { url })),
    openFolder: (path) => nothing(call('shell:open_folder', { path })),
    openReceived: (path) => nothing(call('shell:open_received', { path })),
    showReceived: (path) => nothing(call('shell:show_received', { path })),
    updaterCheck: () => call('shell:updater_check'),
    async updaterInstall(installerArgs, onProgress) {
      const unlisten = await raw.listen('shell:updater-progress', (p) => onProgress(p as UpdaterProgress))
      try {
        await call('shell:updater_install', { installer_args: installerArgs })
      } finally {
        unlisten()
      }
    },
    relaunch: () => nothing(call('shell:relaunch')),
    replayKeptLog: () => nothing(call('shell:kept_log')),
    beforeRelease: (hook) => raw.beforeRelease?.(hook),
    onHostGone: (handler) => raw.onHostGone?.(handler),
    launchNotices: () => call('shell:launch_notices'),
    setShellLanguage: (language) => nothing(call('shell:set_language', { language })),
    getAutostart: () => call('shell:get_autostart'),
    setAutostart: (enabled) => call('shell:set_autostart', { enabled }),
    getAutoStop: () => call('shell:get_auto_stop'),
    setAutoStop: (seconds) => call('shell:set_auto_stop', { seconds }),
  }
}

declare global {
  interface Window {
    __TARVEL__?: RawBridge
  }
}

// Outside the program (a plain browser) there is no bridge: every call then fails like a
// refused command, and the page stays usable as a preview.
const missingBridge: RawBridge = {
  invoke: (name) => Promise.reject(`command ${name} not found`),
  listen: () => Promise.resolve(() => {}),
}

export function hostFromWindow(): Host {
  return createHost(window.__TARVEL__ ?? missingBridge)
}
