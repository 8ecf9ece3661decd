// Start, restart and stop of the engine as the page sees them, and what the page shows of it.
import { computed, ref, toRaw } from 'vue'
import { errorText, type Host, type ServerConfig, type ServerStatus } from '../bridge'
import type { Translate } from '../i18n'
import type { Notifier } from '../lib/notifier'
import type { EngineStore } from './engineStore'
import type { LogStore } from './logStore'
import type { QrCache } from './qrCache'

export function resetStatus(): ServerStatus {
  return { running: false, pid: null, url: null, urls: [], port: null }
}

// The addresses of a start result: its list, else its single URL, else none.
export function urlsOf(status: ServerStatus): string[] {
  if (Array.isArray(status.urls) && status.urls.length > 0) return status.urls
  if (status.url) return [status.url]
  return []
}

interface Deps {
  host: Pick<Host, 'startServer' | 'stopServer' | 'getServerStatus'>
  config: ServerConfig
  engine: Pick<EngineStore, 'engineStatus'>
  log: Pick<LogStore, 'addLog'>
  qr: Pick<QrCache, 'generateQrCodes' | 'clearQrCodes'>
  notify: Notifier
  t: Translate
}

export function createServerController({ host, config, engine, log, qr, notify, t }: Deps) {
  const serverStatus = ref<ServerStatus | null>(null)
  const serverUrls = ref<string[]>([])
  const loading = ref(false)
  let stopping = false

  const running = computed(() => serverStatus.value?.running === true)

  function showIdle() {
    serverStatus.value = resetStatus()
    qr.clearQrCodes()
    serverUrls.value = []
  }

  async function startServer() {
    if (!config.path) {
      notify.warning(t('messages.selectFolderFirst'))
      return
    }
    if (!engine.engineStatus.value?.exists) {
      notify.warning(t('messages.downloadEngineFirst'))
      return
    }
    loading.value = true
    log.addLog(t('messages.startingService'))
    try {
      const status = await host.startServer({ ...toRaw(config) })
      serverStatus.value = status
      log.addLog(t('messages.startComplete', { status: JSON.stringify(status) }))
      const urls = urlsOf(status)
      if (urls.length > 0) {
        log.addLog(t('messages.serviceStarted', { urls: urls.join(', ') }))
        notify.success(t('messages.serviceStarted', { urls: '' }))
        serverUrls.value = urls
        await qr.generateQrCodes(urls)
      }
    } catch (error) {
      const text = t('messages.startFailed', { error: errorText(error) })
      log.addLog(text)
      notify.error(text)
    } finally {
      loading.value = false
      log.addLog(t('messages.loadingReset'))
    }
  }

  async function stopServer() {
    loading.value = true
    stopping = true
    log.addLog(t('messages.stoppingService'))
    try {
      await host.stopServer()
      showIdle()
      const text = t('messages.serviceStopped')
      log.addLog(text)
      notify.info(text)
    } catch (error) {
      notify.error(t('messages.stopFailed', { error: errorText(error) }))
    } finally {
      loading.value = false
      stopping = false
    }
  }

  // A page loaded while the engine already serves (the window came back, a start in the tray) shows it at once.
  async function showServing() {
    try {
      const status = await host.getServerStatus()
      if (!status?.running || running.value || loading.value) return
      serverStatus.value = status
      serverUrls.value = urlsOf(status)
      if (serverUrls.value.length > 0) await qr.generateQrCodes(serverUrls.value)
    } catch (error) {
      console.error('Failed to get the server status:', error)
    }
  }

  // The core reports an engine that ended by itself; the page's own stop already shows that.
  function onServerStopped() {
    if (running.value && !stopping) showIdle()
  }

  return { serverStatus, serverUrls, loading, running, startServer, stopServer, showServing, onServerStopped }
}

export type ServerController = ReturnType<typeof createServerController>
