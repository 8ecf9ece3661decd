// Copying a listed URL: the row's button reads "Copied" for 2 seconds after its last click.
import { ref } from 'vue'
import type { Translate } from '../i18n'
import type { Notifier } from '../lib/notifier'

export const COPIED_MS = 2000

export interface ClipboardLike {
  writeText(text: string): Promise<void>
}

export function createUrlCopy(deps: {
  clipboard: () => ClipboardLike | undefined
  fallbackUrl: () => string | null | undefined
  notify: Notifier
  t: Translate
}) {
  const copySuccessIdx = ref<Set<number>>(new Set())
  const timers = new Map<number, ReturnType<typeof setTimeout>>()

  function forget(index: number) {
    const next = new Set(copySuccessIdx.value)
    next.delete(index)
    copySuccessIdx.value = next
    timers.delete(index)
  }

  async function copyUrl(url: string, index?: number) {
    const text = url || deps.fallbackUrl()
    if (!text) return
    try {
      const clipboard = deps.clipboard()
      if (!clipboard) throw new Error('clipboard unavailable')
      await clipboard.writeText(text)
    } catch (error) {
      console.error('Copy failed:', error)
      deps.notify.error(deps.t('messages.copyFailed'))
      return
    }
    if (index !== undefined) {
      copySuccessIdx.value = new Set(copySuccessIdx.value).add(index)
      clearTimeout(timers.get(index))
      timers.set(
        index,
        setTimeout(() => forget(index), COPIED_MS),
      )
    }
    deps.notify.success(deps.t('messages.linkCopied'))
  }

  function cancelTimers() {
    for (const timer of timers.values()) clearTimeout(timer)
    timers.clear()
  }

  return { copySuccessIdx, copyUrl, cancelTimers }
}
