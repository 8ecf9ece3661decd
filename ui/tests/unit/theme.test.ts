import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { initTheme, isDark, toggleTheme } from '../../src/theme'

function darkQuery(matches: boolean) {
  const listeners = new Set<(event: { matches: boolean }) => void>()
  return {
    matches,
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) => void listeners.add(listener),
    removeEventListener: (_: string, listener: (event: { matches: boolean }) => void) => void listeners.delete(listener),
    change(next: boolean) {
      for (const listener of [...listeners]) listener({ matches: next })
    },
    listeners,
  }
}

const storage = (value: string | null) => ({ getItem: () => value })

describe('the theme', () => {
  const stored: Record<string, string> = {}
  beforeEach(() => {
    const classes = new Set<string>()
    vi.stubGlobal('document', { documentElement: { classList: { toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c)) } } })
    vi.stubGlobal('localStorage', { setItem: (key: string, value: string) => (stored[key] = value) })
  })
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    { value: 'dark', desktop: false, dark: true },
    { value: 'light', desktop: true, dark: false },
    { value: 'Dark', desktop: true, dark: false },
    { value: null, desktop: true, dark: true },
    { value: null, desktop: false, dark: false },
  ])('stored $value over a desktop that prefers dark: $desktop', ({ value, desktop, dark }) => {
    initTheme(darkQuery(desktop), storage(value))
    expect(isDark.value).toBe(dark)
  })

  it('follows the desktop until the user toggles, then keeps the choice', () => {
    const query = darkQuery(false)
    initTheme(query, storage(null))
    query.change(true)
    expect(isDark.value).toBe(true)
    toggleTheme()
    expect(isDark.value).toBe(false)
    expect(stored.theme).toBe('light')
    expect(query.listeners.size).toBe(0)
    query.change(true)
    expect(isDark.value).toBe(false)
  })
})
