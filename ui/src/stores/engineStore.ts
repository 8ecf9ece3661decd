// Whether the engine is installed, and its download with progress.
import { ref } from 'vue'
import { errorText, type EngineStatus, type Host } from '../bridge'
import type { Translate } from '../i18n'
import { translateCoreText } from '../lib/coreText'
import type { Notifier } from '../lib/notifier'

export function createEngineStore(
  host: Pick<Host, 'getEngineStatus' | 'downloadEngine'>,
  notify: Notifier,
  t: Translate,
) {
  const engineStatus = ref<EngineStatus | null>(null)
  const downloading = ref(false)
  const progress = ref(0)

  async function checkEngine() {
    try {
      const status = await host.getEngineStatus()
      engineStatus.value = status
      if (status && !status.exists) notify.info(t('messages.engineNotInstalledInfo'))
    } catch (error) {
      console.error('Failed to get engine status:', error)
    }
  }

  async function downloadEngine() {
    downloading.value = true
    progress.value = 0
    notify.info(t('messages.startDownloadEngine'))
    try {
      const result = await host.downloadEngine()
      downloading.value = false
      const text = typeof result === 'string' ? translateCoreText(result, t) : result
      notify.success(t('messages.downloadEngineSuccess', { result: text }))
      await checkEngine()
    } catch (error) {
      downloading.value = false
      notify.error(t('messages.downloadEngineFailed', { error: translateCoreText(errorText(error), t) }))
    }
  }

  function setProgress(percent: number) {
    progress.value = percent
  }

  return { engineStatus, downloading, progress, checkEngine, downloadEngine, setProgress }
}

export type EngineStore = ReturnType<typeof createEngineStore>
