// The page's log: the newest 200 lines, oldest first.
import { customRef } from 'vue'

export const LOG_CAPACITY = 200
// While lines keep coming, what shows them is redrawn at most this often.
export const REDRAW_INTERVAL_MS = 100

export interface RedrawClock {
  frame(run: () => void): void
  later(run: () => void, ms: number): void
  now(): number
}

// The next frame in a browser; the next task elsewhere.
const browserClock: RedrawClock = {
  frame: (run) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => run()) : setTimeout(run, 0)),
  later: (run, ms) => setTimeout(run, ms),
  now: () => performance.now(),
}

export function createLogStore(clock: RedrawClock = browserClock) {
  // Kept exact at every moment; what shows it is told at the next frame, and during a flood
  // ten times a second. An engine may print a thousand lines a second, and redrawing for each
  // would take the page's whole processor time.
  let lines: string[] = []
  let added = 0
  let pending = false
  let lastRedraw = -Infinity
  let notify = () => {}

  const logs = customRef<readonly string[]>((track, trigger) => {
    notify = trigger
    return {
      get() {
        track()
        return lines
      },
      set() {},
    }
  })

  function redraw() {
    pending = false
    lastRedraw = clock.now()
    // A new list each time, so views that compare by identity see the change.
    lines = lines.slice()
    notify()
  }

  function changed() {
    if (pending) return
    pending = true
    const wait = lastRedraw + REDRAW_INTERVAL_MS - clock.now()
    if (wait > 0) clock.later(() => clock.frame(redraw), wait)
    else clock.frame(redraw)
  }

  function addLog(line: string) {
    lines.push(line)
    if (lines.length > LOG_CAPACITY) lines.shift()
    added++
    changed()
  }

  function clearLogs() {
    lines = []
    added = 0
    changed()
  }

  // Lines added since the last clear: gives each shown line a stable identity.
  const addedCount = () => added

  return { logs, addedCount, addLog, clearLogs }
}

export type LogStore = ReturnType<typeof createLogStore>
