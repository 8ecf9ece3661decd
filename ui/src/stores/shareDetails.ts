// What the card tells of the running share besides its addresses: the login a visitor is asked for, and the
// files that arrived in the folder (newest first, as many as the core keeps).
import { ref } from 'vue'
import type { Arrival, ArrivalBurst, ArrivalList, Host } from '../bridge'

export const KEPT_ARRIVALS = 200

// `incoming` (newest first) ahead of `earlier`, each path once at its newest.
export function mergeArrivals(incoming: Arrival[], earlier: Arrival[]): Arrival[] {
  const seen = new Set<string>()
  const merged: Arrival[] = []
  for (const entry of [...incoming, ...earlier]) {
    if (seen.has(entry.path)) continue
    seen.add(entry.path)
    merged.push(entry)
  }
  return merged.slice(0, KEPT_ARRIVALS)
}

function isArrivalList(value: unknown): value is ArrivalList {
  const list = value as ArrivalList | null
  return typeof list?.total === 'number' && Array.isArray(list.entries)
}

export function createShareDetails(host: Pick<Host, 'listShareArrivals' | 'getShareLogin'>) {
  const login = ref<string | null>(null)
  const total = ref(0)
  const arrivals = ref<Arrival[]>([])
  let generation = 0

  // Asks the core for the running share's details; answers that come after the share changed are dropped,
  // and bursts heard while the list was asked for are kept.
  async function load() {
    const asked = ++generation
    const [listed, name] = await Promise.allSettled([host.listShareArrivals(), host.getShareLogin()])
    if (asked !== generation) return
    if (name.status === 'fulfilled') login.value = typeof name.value === 'string' ? name.value : null
    else console.error('Reading the share login failed:', name.reason)
    if (listed.status === 'fulfilled' && isArrivalList(listed.value)) {
      arrivals.value = mergeArrivals(arrivals.value, listed.value.entries)
      total.value = Math.max(total.value, listed.value.total)
    } else if (listed.status === 'rejected') {
      console.error('Listing the received files failed:', listed.reason)
    }
  }

  function onArrived(burst: ArrivalBurst) {
    if (!isArrivalList(burst)) return
    arrivals.value = mergeArrivals(burst.entries, arrivals.value)
    total.value = Math.max(total.value, burst.total)
  }

  function clear() {
    generation++
    login.value = null
    total.value = 0
    arrivals.value = []
  }

  return { login, total, arrivals, load, onArrived, clear }
}

export type ShareDetails = ReturnType<typeof createShareDetails>
