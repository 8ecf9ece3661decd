// The About dialog's update check: the shell's own updater first, then the manifest road.
import { ref } from 'vue'
import { errorText, type Host, type ShellUpdate, type UpdateManifest } from '../bridge'
import type { Translate } from '../i18n'
import type { Confirmer, Notifier } from '../lib/notifier'
import { parseCoreText, translateCoreText } from '../lib/coreText'
import { platformKey, stripV, type NavigatorLike } from '../lib/updateText'
import type { LogStore } from './logStore'

export const DIRECT_CHECK_LIMIT_MS = 5000

type UpdateHost = Pick<
  Host,
  | 'getUpdaterConfig'
  | 'updaterCheck'
  | 'updaterInstall'
  | 'getPackageType'
  | 'getInstallDir'
  | 'fetchUpdateManifest'
  | 'downloadAndInstallUpdate'
  | 'cancelManifestFetch'
  | 'cancelUpdateDownload'
  | 'on'
  | 'relaunch'
>

interface Deps {
  host: UpdateHost
  appVersion: () => string
  log: Pick<LogStore, 'addLog'>
  notify: Notifier
  confirm: Confirmer
  openUrl: (url: string) => Promise<void>
  t: Translate
  nav: NavigatorLike
}

const TIMED_OUT = Symbol('timed out')

interface DirectOutcome {
  update: ShellUpdate | null
  // Why the direct check found nothing: it ran out of time, or failed with this text.
  timedOut?: boolean
  error?: string
}

// Resolves with the shell's answer, or with why there is none; a check still running after the limit
// is left to finish on its own.
async function directCheck(host: UpdateHost): Promise<DirectOutcome> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const limit = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), DIRECT_CHECK_LIMIT_MS)
  })
  const check = host.updaterCheck()
  check.catch(() => {})
  try {
    const answer = await Promise.race([check, limit])
    return answer === TIMED_OUT ? { update: null, timedOut: true } : { update: answer }
  } catch (error) {
    return { update: null, error: errorText(error) }
  } finally {
    clearTimeout(timer)
  }
}

export function createUpdateChecker({ host, appVersion, log, notify, confirm, openUrl, t, nav }: Deps) {
  const checkingUpdate = ref(false)
  const updateDownloading = ref(false)
  const updateProgress = ref(0)

  // Package kinds that are never updated in place: the user is sent to the release page.
  function offerManualDownload(version: string, packageType: string): boolean {
    if (packageType !== 'deb' && packageType !== 'portable') return false
    log.addLog(t('update.debOrPortableNotSupported', { version, packageType }))
    const typeName = t(packageType === 'deb' ? 'update.packageType.deb' : 'update.packageType.portable')
    confirm.info({
      title: t('about.checkUpdate'),
      content: t('update.debOrPortableNotSupported', { version, packageType: typeName }),
      positiveText: t('update.goToDownload'),
      negativeText: t('update.later'),
      onPositiveClick: () => void openUrl(t('update.releasePage')),
    })
    return true
  }

  async function installFromManifest(version: string, manifest: UpdateManifest | null) {
    const platform = platformKey(nav)
    const entry = manifest?.platforms?.[platform]
    if (!entry) throw new Error(t('update.platformNotAvailable', { platform }))
    notify.success(t('update.downloading', { version }))
    updateDownloading.value = true
    updateProgress.value = 0
    const unlisten = await host.on('update-download-progress', ({ downloaded, total }) => {
      if (total > 0) updateProgress.value = Math.min(99.9, (downloaded / total) * 100)
    })
    try {
      await host.downloadAndInstallUpdate(entry.url, entry.signature, version)
      updateProgress.value = 100
      notify.success(t('update.updateComplete'))
      log.addLog(t('update.downloadFinished'))
      await host.relaunch()
    } finally {
      unlisten()
      updateDownloading.value = false
    }
  }

  async function installThroughShell(update: ShellUpdate) {
    let installDir = ''
    try {
      installDir = await host.getInstallDir()
    } catch (error) {
      console.error('Failed to get install dir:', error)
    }
    const installerArgs = installDir ? ['/S', `/D=${installDir}`] : []
    notify.success(t('update.downloading', { version: stripV(update.version) }))
    updateDownloading.value = true
    updateProgress.value = 0
    let total = 0
    let received = 0
    try {
      await host.updaterInstall(installerArgs, (report) => {
        switch (report.event) {
          case 'Started':
            total = report.content_length ?? 0
            received = 0
            log.addLog(t('update.downloadStarted', { size: report.content_length }))
            break
          case 'Progress':
            received += report.chunk_length ?? 0
            if (total > 0) updateProgress.value = Math.min(99.9, (received / total) * 100)
            log.addLog(t('update.downloadProgress', { size: report.chunk_length }))
            break
          case 'Finished':
            updateProgress.value = 100
            log.addLog(t('update.downloadFinished'))
            break
        }
      })
    } finally {
      updateDownloading.value = false
    }
    notify.success(t('update.updateComplete'))
    await host.relaunch()
  }

  async function compare(version: string, manifest: UpdateManifest | null) {
    const current = stripV(appVersion())
    const manifestVersion = typeof manifest?.version === 'string' ? manifest.version : ''
    const offered = stripV(version || manifestVersion)
    // Only equality counts as current: any other offered version is taken as new.
    if (!offered || offered === current) {
      notify.info(t('update.alreadyLatest'))
      return
    }
    const packageType = await host.getPackageType()
    if (offerManualDownload(offered, packageType)) return
    log.addLog(t('update.newVersion', { version: offered, current }))
    await installFromManifest(offered, manifest)
  }

  async function runCheck() {
    const updater = await host.getUpdaterConfig()
    const endpoint = updater?.endpoints?.[0] ?? ''
    const prefix = updater?.proxy ?? ''
    const { update, timedOut, error } = await directCheck(host)
    if (prefix && timedOut) log.addLog(t('update.directConnectTimeout', { prefix }))
    if (prefix && error !== undefined)
      log.addLog(t('update.directUnreachable', { error: translateCoreText(error, t), prefix }))

    if (update) {
      const packageType = await host.getPackageType()
      if (offerManualDownload(stripV(update.version), packageType)) return
      return installThroughShell(update)
    }
    const manifest = await host.fetchUpdateManifest(endpoint)
    const manifestVersion = typeof manifest?.version === 'string' ? manifest.version : ''
    return compare(manifestVersion, manifest)
  }

  async function checkForUpdates() {
    if (checkingUpdate.value) return
    checkingUpdate.value = true
    log.addLog(t('update.checking'))
    try {
      await runCheck()
    } catch (error) {
      const raw = errorText(error)
      if (parseCoreText(raw)?.key === 'downloadCancelled') {
        log.addLog(t('update.cancelled'))
        notify.info(t('update.cancelled'))
        return
      }
      const text = t('update.checkFailed', { error: translateCoreText(raw, t) })
      log.addLog(text)
      notify.error(text)
    } finally {
      checkingUpdate.value = false
    }
  }

  // Stops whichever of the two downloads runs; the check then ends as cancelled.
  async function cancel() {
    try {
      await Promise.all([host.cancelManifestFetch(), host.cancelUpdateDownload()])
    } catch (error) {
      console.error('Failed to cancel the update:', error)
    }
  }

  return { checkingUpdate, updateDownloading, updateProgress, checkForUpdates, cancel }
}

export type UpdateChecker = ReturnType<typeof createUpdateChecker>
