import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createDesktopSettings, durationText } from '../../src/stores/desktopSettings'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, translator } from './helpers'

function setup(answers: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = fakeHost({ answers })
  const toasts = recorder()
  const desktop = createDesktopSettings({ host: bridge.host, notify: toasts.notify, t: translator() })
  return { ...bridge, desktop, toasts: toasts.toasts }
}

describe('desktop settings', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    [30, '30 s', '30 秒'],
    [61, '2 min', '2 分钟'],
    [3600, '1 h', '1 小时'],
    [3540, '59 min', '59 分钟'],
    [3660, '1 h 1 min', '1 小时 1 分钟'],
    [4 * 3600, '4 h', '4 小时'],
  ])('%i s reads as "%s"', (seconds, english, chinese) => {
    expect(durationText(seconds, translator('en'))).toBe(english)
    expect(durationText(seconds, translator('zh-CN'))).toBe(chinese)
  })

  it('counts the remaining time down between reports and drops it when the share stops', async () => {
    const s = setup({ 'shell:get_autostart': { value: false } })
    s.desktop.take({ seconds: 900, left: 900 })
    vi.advanceTimersByTime(60_000)
    expect(s.desktop.secondsLeft()).toBe(840)
    s.desktop.take({ seconds: 900, left: null })
    expect(s.desktop.secondsLeft()).toBeNull()
  })

  it('sends a chosen limit and autostart, and shows a refusal', async () => {
    const s = setup({
      'shell:set_auto_stop': { value: { seconds: 3600, left: 3600 } },
      'shell:set_autostart': { error: 'Read-only file system (os error 30)' },
    })
    await s.desktop.setAutoStop(3600)
    expect(s.callsOf('shell:set_auto_stop')[0]?.args).toEqual({ seconds: 3600 })
    expect(s.desktop.autoStopSeconds.value).toBe(3600)
    await s.desktop.setAutostart(true)
    expect(s.toasts).toEqual([{ kind: 'error', text: 'The setting could not be saved: Read-only file system (os error 30)' }])
    s.desktop.stop()
  })
})
