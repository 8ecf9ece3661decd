import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { COPIED_MS, createUrlCopy, type ClipboardLike } from '../../src/stores/urlCopy'
import { recorder, translator } from './helpers'

function setup(clipboard: ClipboardLike | undefined, fallback: string | null = null) {
  const toasts = recorder()
  const copy = createUrlCopy({ clipboard: () => clipboard, fallbackUrl: () => fallback, notify: toasts.notify, t: translator() })
  const copied = () => [...copy.copySuccessIdx.value].sort()
  return { copy, copied, toasts: toasts.toasts }
}

describe('copying a URL', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('keeps "Copied" until 2 s after the last click, with a timer per row', async () => {
    const written: string[] = []
    const { copy, copied, toasts } = setup({ writeText: async (text) => void written.push(text) })
    await copy.copyUrl('http://a:1', 0)
    vi.advanceTimersByTime(1500)
    await copy.copyUrl('http://a:1', 0)
    await copy.copyUrl('http://b:1', 1)
    vi.advanceTimersByTime(COPIED_MS - 1)
    expect(copied()).toEqual([0, 1])
    vi.advanceTimersByTime(1)
    expect(copied()).toEqual([])
    expect(written).toEqual(['http://a:1', 'http://a:1', 'http://b:1'])
    expect(toasts).toEqual(Array(3).fill({ kind: 'success', text: 'Link copied' }))
  })

  it('replaces the set on every change, so the card redraws', async () => {
    const { copy } = setup({ writeText: async () => {} })
    const before = copy.copySuccessIdx.value
    await copy.copyUrl('http://a:1', 0)
    const during = copy.copySuccessIdx.value
    vi.advanceTimersByTime(COPIED_MS)
    expect(during).not.toBe(before)
    expect(copy.copySuccessIdx.value).not.toBe(during)
  })

  it('falls back to the status URL and skips the row state without an index', async () => {
    const written: string[] = []
    const { copy, copied } = setup({ writeText: async (text) => void written.push(text) }, 'http://status:8080')
    await copy.copyUrl('')
    expect(written).toEqual(['http://status:8080'])
    expect(copied()).toEqual([])
  })

  it('does nothing without any URL', async () => {
    const writeText = vi.fn(async () => {})
    const { copy, toasts } = setup({ writeText })
    await copy.copyUrl('', 0)
    expect(writeText).not.toHaveBeenCalled()
    expect(toasts).toEqual([])
  })

  it.each([
    ['a refused write', { writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')) }],
    ['no clipboard', undefined],
  ])('reports %s and leaves the rows alone', async (_name, clipboard) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { copy, copied, toasts } = setup(clipboard)
    await copy.copyUrl('http://a:1', 3)
    expect(copied()).toEqual([])
    expect(toasts).toEqual([{ kind: 'error', text: 'Copy failed' }])
  })

  it('forgets every timer on teardown', async () => {
    const { copy, copied } = setup({ writeText: async () => {} })
    await copy.copyUrl('http://a:1', 0)
    copy.cancelTimers()
    vi.advanceTimersByTime(COPIED_MS * 2)
    expect(copied()).toEqual([0])
    expect(vi.getTimerCount()).toBe(0)
  })
})
