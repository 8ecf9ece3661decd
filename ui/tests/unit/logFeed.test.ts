import { describe, expect, it, vi } from 'vitest'
import { createLogFeed } from '../../src/stores/logFeed'
import { createLogStore, LOG_CAPACITY } from '../../src/stores/logStore'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost } from './helpers'

const numbered = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `line ${from + i}`)

// A page that subscribes as App does, with the shell answering shell:kept_log as `answer`.
async function mount(answer: FakeAnswer | undefined) {
  const bridge = fakeHost({ answers: answer ? { 'shell:kept_log': answer } : {} })
  const log = createLogStore()
  const feed = createLogFeed(bridge.host, log)
  await bridge.host.on('server-log', (line) => feed.onLine(line))
  await bridge.host.on('shell:kept-log', (lines) => feed.onKept(lines))
  return { ...bridge, log, feed, lines: () => [...log.logs.value] }
}

describe('the log across a page hand-over', () => {
  it('shows each line once, in order, when lines flood in around the kept ones', async () => {
    // The shell kept lines 0..499 (its last 200) when the page asked; 500.. came after.
    const events = [
      ...numbered(300, 500).map((payload) => ({ event: 'server-log', payload })),
      { event: 'shell:kept-log', payload: numbered(300, 500) },
      ...numbered(500, 650).map((payload) => ({ event: 'server-log', payload })),
    ]
    const page = await mount({ value: null, events })
    await page.feed.join()
    page.fake.emit('server-log', 'line 650')
    expect(page.lines()).toEqual(numbered(451, 651))
    expect(page.lines()).toHaveLength(LOG_CAPACITY)
  })

  it('shows live lines when the kept ones cannot be had', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const page = await mount(undefined)
    page.fake.emit('server-log', 'before')
    await page.feed.join()
    page.fake.emit('server-log', 'after')
    page.fake.emit('shell:kept-log', ['late'])
    expect(page.lines()).toEqual(['after'])
    expect(consoleError).toHaveBeenCalled()
    consoleError.mockRestore()
  })
})
