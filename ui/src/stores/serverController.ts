// Start, restart and stop of the engine as the page sees them, and what the page shows of it.
import { computed, ref, toRaw } from 'vue'
import { errorText, type Host, type ServerConfig, type ServerStatus } from '../bridge'
import type { Translate } from '../i18n'
import { engineExitCode, parseCoreText, saysAddressInUse, startFailureSummary, translateCoreText } from '../lib/coreText'
import { hasColon } from '../lib/credentials'
import type { Notifier } from '../lib/notifier'
import type { EngineStore } from './engineStore'
import type { LogStore } from './logStore'
import type { QrCache } from './qrCache'
import type { ShareAddresses } from './shareAddresses'
import type { ShareDetails } from './shareDetails'

export function resetStatus(): ServerStatus {
  return { running: false, pid: null, url: null, urls: [], port: null }
}

// The addresses of a start result: its list, else its single URL, else none.
export function urlsOf(status: ServerStatus): string[] {
  if (Array.isArray(status.urls) && status.urls.length > 0) return status.urls
  if (status.url) return [status.url]
  return []
}

// An engine that ends this soon after its start failed to serve, though the start looked fine.
export const EARLY_EXIT_MS = 5000

interface Deps {
  host: Pick<Host, 'startServer' | 'stopServer' | 'getServerStatus' | 'findFreePort'>
  config: ServerConfig
  engine: Pick<EngineStore, 'engineStatus' | 'recheck'>
  log: Pick<LogStore, 'addLog'>
  qr: Pick<QrCache, 'generateQrCodes' | 'clearQrCodes'>
  addresses: Pick<ShareAddresses, 'addresses' | 'refresh' | 'check' | 'clear'>
  // The share's login name and received files.
  details?: Pick<ShareDetails, 'load' | 'clear'>
  // Error toasts given here are expected to reach the log as well.
  notify: Notifier
  t: Translate
  // Settles once the stored options and the engine's state are known; a start waits for it.
  ready?: Promise<unknown>
}

export function createServerController({ host, config, engine, log, qr, addresses, details, notify, t, ready }: Deps) {
  const serverStatus = ref<ServerStatus | null>(null)
  const serverUrls = ref<string[]>([])
  const loading = ref(false)
  let stopping = false
  let startedAt = -Infinity
  let lastExitCode: string | null = null
  let addressInUse = false
  let endsNoticed = 0
  let addressesChanged = false

  const running = computed(() => serverStatus.value?.running === true)

  function showIdle() {
    serverStatus.value = resetStatus()
    qr.clearQrCodes()
    addresses.clear()
    details?.clear()
    serverUrls.value = []
  }

  // The codes follow the ranked order, so the best address's code is the card's first.
  async function showAddresses() {
    await addresses.refresh(serverUrls.value)
    await qr.generateQrCodes(addresses.addresses.value.map((address) => address.url))
  }

  async function showRunning(status: ServerStatus, urls: string[]) {
    serverStatus.value = status
    serverUrls.value = urls
    details?.clear()
    void details?.load()
    await showAddresses()
    checkAddresses()
  }

  // Runs once the addresses are on screen, never before: a URL that does not answer is logged with the reason.
  function checkAddresses() {
    void addresses.check().then(({ current, unanswered }) => {
      if (!current) return
      for (const answer of unanswered ?? [])
        log.addLog(t('messages.addressNoAnswer', { url: answer.url, reason: answer.reason }))
    })
  }

  // After a failed start the old engine may be gone (a restart stops it first): show what the core holds.
  async function showTrueStatus() {
    try {
      const status = await host.getServerStatus()
      if (!status.running) {
        if (running.value) showIdle()
      } else if (status.pid !== serverStatus.value?.pid) {
        await showRunning(status, urlsOf(status))
      }
    } catch (error) {
      log.addLog(t('messages.statusCheckFailed', { error: translateCoreText(errorText(error), t) }))
    }
  }

  // The next free port when the sent one is taken, or null when it is not (or nothing can tell).
  async function freePortInstead(sent: ServerConfig): Promise<number | null> {
    try {
      const free = await host.findFreePort(sent.interfaces, sent.port)
      return free !== sent.port ? free : null
    } catch (error) {
      log.addLog(translateCoreText(errorText(error), t))
      return null
    }
  }

  async function reportStartFailure(text: string, sent: ServerConfig) {
    // A stop cut the start short: that is no failure of the start, and the stop reports itself.
    if (parseCoreText(text)?.key === 'startCancelled') {
      const cancelled = translateCoreText(text, t)
      log.addLog(cancelled)
      notify.info(cancelled)
      return
    }
    const full = t('messages.startFailed', { error: translateCoreText(text, t) })
    const summary = startFailureSummary(text, t)
    if (full !== summary) log.addLog(full)
    const engineEnded = parseCoreText(text)?.key === 'startFailed'
    const free = engineEnded ? await freePortInstead(sent) : null
    if (free !== null) {
      notify.errorWithAction(t('messages.portInUse', { port: sent.port }), {
        label: t('messages.usePortInstead', { port: free }),
        run: () => {
          config.port = free
          void startServer()
        },
      })
    } else if (engineEnded && addressInUse) {
      notify.error(t('messages.portInUse', { port: sent.port }))
    } else {
      notify.error(summary)
    }
  }

  async function startServer() {
    if (ready) await ready
    if (!config.path) {
      notify.warning(t('messages.selectFolderFirst'))
      return
    }
    // An engine placed by hand since the last look is found here rather than refused.
    if (!engine.engineStatus.value?.exists) await engine.recheck()
    if (!engine.engineStatus.value?.exists) {
      notify.warning(t('messages.downloadEngineFirst'))
      return
    }
    if (hasColon(config.auth_username)) {
      notify.warning(t('config.usernameColon'))
      return
    }
    loading.value = true
    addressInUse = false
    addressesChanged = false
    log.addLog(t('messages.startingService'))
    const sent = { ...toRaw(config) }
    const endsBefore = endsNoticed
    try {
      const status = await host.startServer(sent)
      serverStatus.value = status
      log.addLog(t('messages.startComplete', { status: JSON.stringify(status) }))
      const urls = urlsOf(status)
      if (urls.length > 0) {
        log.addLog(t('messages.serviceStarted', { urls: urls.join(', ') }))
        notify.success(t('messages.serviceStarted', { urls: '' }))
        await showRunning(status, urls)
      }
      // The new engine may have ended before its start's answer came in.
      if (endsNoticed !== endsBefore) await showTrueStatus()
    } catch (error) {
      await reportStartFailure(errorText(error), sent)
      await showTrueStatus()
    } finally {
      loading.value = false
      log.addLog(t('messages.loadingReset'))
      if (addressesChanged && running.value) await showAddresses()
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
      notify.error(t('messages.stopFailed', { error: translateCoreText(errorText(error), t) }))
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
      // Best first and labelled; the status's own list when the ranking cannot be had.
      void details?.load()
      await addresses.refresh(urlsOf(status))
      serverStatus.value = status
      serverUrls.value = addresses.addresses.value.map((address) => address.url)
      if (serverUrls.value.length > 0) await qr.generateQrCodes(serverUrls.value)
      checkAddresses()
    } catch (error) {
      console.error('Failed to get the server status:', error)
    }
  }

  // The page's own start shows its result itself; a start from elsewhere (the tray) is shown here.
  function onServerStarted(payload: unknown) {
    startedAt = Date.now()
    log.addLog(`Server event: ${JSON.stringify(payload)}`)
    if (!loading.value) void showServing()
  }

  // Notes what an engine line tells and gives the text to log: engine output unchanged, the core's own line
  // about the engine's end in the page's language.
  function readEngineLine(line: string): string {
    const code = engineExitCode(line)
    if (code !== null) lastExitCode = code
    if (loading.value && saysAddressInUse(line)) addressInUse = true
    // The core's own lines (an engine's end, a firewall or responder it could not ask) in the page's language.
    return parseCoreText(line) ? translateCoreText(line, t) : line
  }

  // The core reports an engine that ended by itself; the page's own stop already shows that.
  function onServerStopped() {
    if (stopping) return
    endsNoticed += 1
    if (Date.now() - startedAt < EARLY_EXIT_MS) notify.error(t('messages.engineStoppedEarly', { code: lastExitCode ?? '?' }))
    startedAt = -Infinity
    if (running.value) showIdle()
  }

  // The share's local name is announced after its start, while the card may show already: listed with its code.
  // During a start or stop the list is asked for again once that is over, so two listings never cross.
  function onShareAddressesChanged() {
    if (loading.value) addressesChanged = true
    else if (running.value) void showAddresses()
  }

  // The tray's start or stop failed: shown as the page's own would be.
  function onTrayFailure(failure: { action: string; error: string }) {
    const error = translateCoreText(failure.error, t)
    if (failure.action === 'start') {
      const text = t('messages.startFailed', { error })
      log.addLog(text)
      notify.error(text)
    } else {
      notify.error(t('messages.stopFailed', { error }))
    }
  }

  return {
    serverStatus,
    serverUrls,
    loading,
    running,
    startServer,
    stopServer,
    showServing,
    onServerStarted,
    readEngineLine,
    onServerStopped,
    onShareAddressesChanged,
    onTrayFailure,
  }
}

export type ServerController = ReturnType<typeof createServerController>
