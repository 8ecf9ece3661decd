// Screen readers learn about toasts through two live regions: the kit's toasts carry no role.
// Warnings and errors interrupt; the rest waits for a pause.
import { ref } from 'vue'
import type { Notifier } from './notifier'

export function createAnnouncer() {
  const polite = ref('')
  const assertive = ref('')

  // The same text twice in a row is a change too: empty the region first, fill it a moment later.
  function say(region: typeof polite, text: string) {
    region.value = ''
    setTimeout(() => (region.value = text), 50)
  }

  // Shows each toast through `toasts` and speaks it as well.
  function announcing(toasts: Notifier): Notifier {
    return {
      info: (text) => (toasts.info(text), say(polite, text)),
      success: (text) => (toasts.success(text), say(polite, text)),
      warning: (text) => (toasts.warning(text), say(assertive, text)),
      error: (text) => (toasts.error(text), say(assertive, text)),
      errorWithAction: (text, action) => (toasts.errorWithAction(text, action), say(assertive, text)),
    }
  }

  return { polite, assertive, announcing }
}
