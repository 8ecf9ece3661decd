// The page's log: the newest 200 lines, oldest first.
import { customRef } from 'vue'

export const LOG_CAPACITY = 200

type Schedule = (flush: () => void) => void

// One redraw per frame however many lines arrive in it; outside a browser, on the next task.
const nextFrame: Schedule = (flush) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(flush) : setTimeout(flush, 0)

export function createLogStore(schedule: Schedule = nextFrame) {
  // Kept exact at every moment; what shows it is told once per frame. An engine may print a
  // thousand lines a second, and redrawing for each would starve the page.
  let lines: string[] = []
  let added = 0
  let pending = false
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

  function changed() {
    if (pending) return
    pending = true
    schedule(() => {
      pending = false
      // A new list each time, so views that compare by identity see the change.
      lines = lines.slice()
      notify()
    })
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
