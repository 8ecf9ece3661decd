// The page's log: the newest 200 lines, oldest first.
import { ref } from 'vue'

export const LOG_CAPACITY = 200

export function createLogStore() {
  const logs = ref<string[]>([])
  // Lines ever added since the last clear: gives each shown line a stable identity.
  const added = ref(0)

  function addLog(line: string) {
    logs.value.push(line)
    added.value++
    if (logs.value.length > LOG_CAPACITY) logs.value.shift()
  }

  function clearLogs() {
    logs.value = []
    added.value = 0
  }

  return { logs, added, addLog, clearLogs }
}

export type LogStore = ReturnType<typeof createLogStore>
