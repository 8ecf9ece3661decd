import { describe, expect, it } from 'vitest'
import { effect } from 'vue'
import { logColor } from '../../src/lib/logColor'
import { createLogStore, LOG_CAPACITY, REDRAW_INTERVAL_MS, type RedrawClock } from '../../src/stores/logStore'

describe('LogStore', () => {
  it.each([
    { added: 199, first: 'line 1', length: 199 },
    { added: 200, first: 'line 1', length: 200 },
    { added: 201, first: 'line 2', length: 200 },
    { added: 1000, first: 'line 801', length: 200 },
  ])('keeps the newest $length of $added lines', ({ added, first, length }) => {
    const store = createLogStore()
    for (let i = 1; i <= added; i++) store.addLog(`line ${i}`)
    expect(store.logs.value).toHaveLength(length)
    expect(store.logs.value[0]).toBe(first)
    expect(store.logs.value.at(-1)).toBe(`line ${added}`)
    expect(store.addedCount()).toBe(added)
  })

  it('starts counting afresh after clearing', () => {
    const store = createLogStore()
    for (let i = 0; i < LOG_CAPACITY + 5; i++) store.addLog('x')
    store.clearLogs()
    expect(store.logs.value).toEqual([])
    store.addLog('after')
    expect(store.logs.value).toEqual(['after'])
    expect(store.addedCount()).toBe(1)
  })
})

describe('LogStore redraws', () => {
  function manualClock() {
    const frames: Array<() => void> = []
    const timers: Array<{ at: number; run: () => void }> = []
    let time = 1000
    const clock: RedrawClock = {
      frame: (run) => void frames.push(run),
      later: (run, ms) => void timers.push({ at: time + ms, run }),
      now: () => time,
    }
    const advance = (ms: number) => {
      time += ms
      for (const timer of timers.splice(0)) {
        if (timer.at <= time) timer.run()
        else timers.push(timer)
      }
    }
    const nextFrame = () => frames.splice(0).forEach((run) => run())
    return { clock, advance, nextFrame, frames }
  }

  it('tell what shows the log at the next frame, once for many lines, with a new list', () => {
    const { clock, nextFrame, frames } = manualClock()
    const store = createLogStore(clock)
    const seen: Array<readonly string[]> = []
    effect(() => void seen.push(store.logs.value))
    for (let i = 0; i < 500; i++) store.addLog(`line ${i}`)
    expect(frames).toHaveLength(1)
    expect(seen).toHaveLength(1)
    nextFrame()
    expect(seen).toHaveLength(2)
    expect(seen[1]).not.toBe(seen[0])
    expect(seen[1]).toHaveLength(LOG_CAPACITY)
  })

  it('redraw at most every 100 ms while lines keep coming, and at once after a pause', () => {
    const { clock, advance, nextFrame, frames } = manualClock()
    const store = createLogStore(clock)
    let redraws = 0
    effect(() => void (store.logs.value, redraws++))
    store.addLog('a')
    nextFrame()
    store.addLog('b')
    advance(REDRAW_INTERVAL_MS - 1)
    nextFrame()
    expect(redraws).toBe(2)
    advance(1)
    nextFrame()
    expect(redraws).toBe(3)
    expect(store.logs.value).toEqual(['a', 'b'])
    advance(REDRAW_INTERVAL_MS * 5)
    store.clearLogs()
    expect(frames).toHaveLength(1)
    nextFrame()
    expect(redraws).toBe(4)
    expect(store.logs.value).toEqual([])
  })
})

describe('log line colour', () => {
  it.each([
    ['Server event: ["http://10.0.0.2:8080"]', 'log-info'],
    ['[INFO] listening', 'log-info'],
    ['Service Started', 'log-info'],
    ['Start failed: 端口号不能为 0', 'log-error'],
    ['FAILED to bind', 'log-error'],
    ['something Error happened', 'log-error'],
    ['[ERROR] boom', 'log-error'],
    ['warning: disk almost full', 'log-warn'],
    ['[WARN] slow', 'log-warn'],
    ['warn and error together', 'log-error'],
    ['Serving on http://192.168.1.20:8080', 'log-success'],
    ['服务已启动: http://127.0.0.1:8080', 'log-success'],
    ['Serving on https://example.org', ''],
    ['正在启动服务...', ''],
    ['', ''],
    // Exact markers are case-sensitive; the lower-case words are not.
    ['[info] plain', ''],
    ['Server Event lower', ''],
  ])('%j is %j', (line, colour) => {
    expect(logColor(line)).toBe(colour)
  })
})
