// The desktop settings the program keeps itself: "Start with the desktop session" (an autostart entry)
// and "Stop sharing after", whose remaining time the page counts down between the program's reports.
import { ref } from 'vue'
import { errorText, type AutoStopState, type Host } from '../bridge'
import type { Translate } from '../i18n'
import type { Notifier } from '../lib/notifier'

export const AUTO_STOP_CHOICES = [0, 15 * 60, 60 * 60, 4 * 60 * 60] as const

// "14 min", "1 h", "1 h 5 min", or seconds in the last minute.
export function durationText(seconds: number, t: Translate): string {
  if (seconds < 60) return t('autoStop.seconds', { n: Math.max(0, Math.ceil(seconds)) })
  const minutes = Math.ceil(seconds / 60)
  if (minutes < 60) return t('autoStop.minutes', { n: minutes })
  const hours = Math.floor(minutes / 60)
  return minutes % 60 === 0 ? t('autoStop.hours', { h: hours }) : t('autoStop.hoursMinutes', { h: hours, m: minutes % 60 })
}

interface Deps {
  host: Pick<Host, 'getAutostart' | 'setAutostart' | 'getAutoStop' | 'setAutoStop'>
  notify: Notifier
  t: Translate
  now?: () => number
}

export function createDesktopSettings({ host, notify, t, now = () => Date.now() }: Deps) {
  const autostart = ref<boolean | null>(null)
  const autoStopSeconds = ref(0)
  // When the running share stops by itself, in the page's clock; null when nothing is armed.
  const stopsAt = ref<number | null>(null)
  const clock = ref(now())
  let timer: ReturnType<typeof setInterval> | undefined

  function take(state: AutoStopState) {
    autoStopSeconds.value = state.seconds
    stopsAt.value = state.left === null ? null : now() + state.left * 1000
    clock.value = now()
    if (stopsAt.value !== null && timer === undefined) timer = setInterval(() => (clock.value = now()), 1000)
    if (stopsAt.value === null && timer !== undefined) {
      clearInterval(timer)
      timer = undefined
    }
  }

  function secondsLeft(): number | null {
    return stopsAt.value === null ? null : Math.max(0, (stopsAt.value - clock.value) / 1000)
  }

  async function load() {
    try {
      autostart.value = await host.getAutostart()
      take(await host.getAutoStop())
    } catch (error) {
      console.error('Failed to read the desktop settings:', error)
    }
  }

  async function setAutostart(enabled: boolean) {
    try {
      autostart.value = await host.setAutostart(enabled)
    } catch (error) {
      notify.error(t('settings.saveFailed', { error: errorText(error) }))
    }
  }

  async function setAutoStop(seconds: number) {
    try {
      take(await host.setAutoStop(seconds))
    } catch (error) {
      notify.error(t('settings.saveFailed', { error: errorText(error) }))
    }
  }

  function stop() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  return { autostart, autoStopSeconds, secondsLeft, take, load, setAutostart, setAutoStop, stop }
}

export type DesktopSettings = ReturnType<typeof createDesktopSettings>
