// The page's log: the newest 200 lines, oldest first.
import { ref, shallowRef } from 'vue'

export const LOG_CAPACITY = 200

export function createLogStore() {
  // Replaced whole on every line: a deeply reactive array costs a millisecond per shift, far
  // too much for an engine that prints a thousand lines a second.
  const logs = shallowRef<readonly string[]>([])
  // Lines added since the last clear: gives each shown line a stable identity.
  const added = ref(0)

  function addLog(line: string) {
    const next = logs.value.slice(logs.value.length >= LOG_CAPACITY ? 1 : 0)
    next.push(line)
    logs.value = next
    added.value++
  }

  function clearLogs() {
    logs.value = []
    added.value = 0
  }

  return { logs, added, addLog, clearLogs }
}

export type LogStore = ReturnType<typeof createLogStore>
