import { describe, expect, it } from 'vitest'
import type { Arrival, ArrivalList } from '../../src/bridge'
import { createShareDetails, mergeArrivals } from '../../src/stores/shareDetails'

const file = (path: string, size = 1): Arrival => ({ path, size, time: 0 })

// A host whose answers the test releases by hand, in any order.
function heldHost() {
  const lists: Array<(list: ArrivalList) => void> = []
  return {
    host: {
      listShareArrivals: () => new Promise<ArrivalList>((resolve) => lists.push(resolve)),
      getShareLogin: () => Promise.resolve('ann'),
    },
    answer: (index: number, list: ArrivalList) => lists[index]!(list),
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('the received files of the running share', () => {
  it('keeps each path once at its newest and at most 200', () => {
    const earlier = Array.from({ length: 200 }, (_, i) => file(`old${i}`))
    const merged = mergeArrivals([file('new'), file('old5', 9)], earlier)
    expect(merged).toHaveLength(200)
    expect(merged.slice(0, 3).map((a) => [a.path, a.size])).toEqual([['new', 1], ['old5', 9], ['old0', 1]])
    expect(merged.filter((a) => a.path === 'old5')).toHaveLength(1)
  })

  it('keeps a burst heard while the list was asked for, and drops a list asked for before a stop', async () => {
    const { host, answer } = heldHost()
    const details = createShareDetails(host)
    const loading = details.load()
    details.onArrived({ count: 1, total: 3, entries: [file('late.txt')] })
    answer(0, { total: 2, entries: [file('b.txt'), file('a.txt')] })
    await loading
    expect(details.arrivals.value.map((a) => a.path)).toEqual(['late.txt', 'b.txt', 'a.txt'])
    expect(details.total.value).toBe(3)
    expect(details.login.value).toBe('ann')

    const stale = details.load()
    details.clear()
    answer(1, { total: 5, entries: [file('gone.txt')] })
    await stale
    await settle()
    expect(details.arrivals.value).toEqual([])
    expect(details.total.value).toBe(0)
    expect(details.login.value).toBeNull()
  })
})
