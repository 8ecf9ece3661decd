// Whether the engine is installed; its download with progress and cancel; and, when a download fails, the
// ways on (retry, a mirror, an engine file this computer has).
import { ref } from 'vue'
import { errorText, type BuildFeatures, type EngineStatus, type Host } from '../bridge'
import type { Translate } from '../i18n'
import { parseCoreText, translateCoreText } from '../lib/coreText'
import type { Notifier } from '../lib/notifier'

type EngineHost = Pick<
  Host,
  'getEngineStatus' | 'downloadEngine' | 'cancelEngineDownload' | 'installEngineFile' | 'pickFile' | 'getBuildFeatures'
>

export function createEngineStore(host: EngineHost, notify: Notifier, t: Translate) {
  const engineStatus = ref<EngineStatus | null>(null)
  const downloading = ref(false)
  const progress = ref(0)
  const installing = ref(false)
  // The last failed download's or refused file's text, in the page's language; the next steps show with it.
  const failure = ref<string | null>(null)
  // A build that says nothing holds everything.
  const features = ref<BuildFeatures>({ engine_download: true, self_update: true })

  async function loadFeatures() {
    try {
      features.value = await host.getBuildFeatures()
    } catch (error) {
      console.error('Failed to get the build features:', error)
    }
  }

  // Asks again where the engine stands; `announce` says so when it is missing.
  async function askStatus(announce: boolean) {
    try {
      const status = await host.getEngineStatus()
      engineStatus.value = status
      if (status?.exists) failure.value = null
      if (announce && status && !status.exists) {
        notify.info(t(features.value.engine_download ? 'messages.engineNotInstalledInfo' : 'messages.engineNotInstalledPlace'))
      }
    } catch (error) {
      console.error('Failed to get engine status:', error)
    }
  }

  const checkEngine = () => askStatus(true)

  // A quiet look, for an engine placed by hand while the page was away; none while the engine is being replaced.
  // Focus and visibility come together: one look serves both.
  let looking: Promise<void> | null = null
  async function recheck() {
    if (downloading.value || installing.value) return
    looking ??= askStatus(false).finally(() => (looking = null))
    await looking
  }

  async function downloadEngine() {
    downloading.value = true
    progress.value = 0
    failure.value = null
    notify.info(t('messages.startDownloadEngine'))
    try {
      const result = await host.downloadEngine()
      downloading.value = false
      const text = typeof result === 'string' ? translateCoreText(result, t) : result
      notify.success(t('messages.downloadEngineSuccess', { result: text }))
      await checkEngine()
    } catch (error) {
      downloading.value = false
      const text = errorText(error)
      if (parseCoreText(text)?.key === 'downloadCancelled') {
        notify.info(t('messages.downloadCancelled'))
        return
      }
      failure.value = t('messages.downloadEngineFailed', { error: translateCoreText(text, t) })
      notify.error(failure.value)
    }
  }

  async function cancelDownload() {
    try {
      await host.cancelEngineDownload()
    } catch (error) {
      console.error('Failed to cancel the engine download:', error)
    }
  }

  // The file picker, then the core's check and copy; a refusal stays on screen beside the next steps.
  async function useEngineFile() {
    let path: string | null = null
    try {
      path = await host.pickFile()
    } catch (error) {
      console.error('Failed to open the file picker:', error)
    }
    if (!path) return
    installing.value = true
    try {
      const result = await host.installEngineFile(path)
      failure.value = null
      notify.success(t('messages.engineFileInstalled', { result }))
      await askStatus(false)
    } catch (error) {
      failure.value = t('messages.engineFileRefused', { error: translateCoreText(errorText(error), t) })
      notify.error(failure.value)
    } finally {
      installing.value = false
    }
  }

  function dismissFailure() {
    failure.value = null
  }

  function setProgress(percent: number) {
    progress.value = percent
  }

  return {
    engineStatus,
    downloading,
    progress,
    installing,
    failure,
    features,
    loadFeatures,
    checkEngine,
    recheck,
    downloadEngine,
    cancelDownload,
    useEngineFile,
    dismissFailure,
    setProgress,
  }
}

export type EngineStore = ReturnType<typeof createEngineStore>
