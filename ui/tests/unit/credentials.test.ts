import { describe, expect, it } from 'vitest'
import { GENERATED_LENGTH, generatePassword, hasColon } from '../../src/lib/credentials'

describe('usernames', () => {
  it.each([
    ['ad:min', true],
    [':', true],
    ['admin', false],
    ['', false],
    [null, false],
  ])('%j holds a colon: %s', (name, expected) => {
    expect(hasColon(name)).toBe(expected)
  })
})

describe('generated passwords', () => {
  it('are long, from the unambiguous letters and digits, and differ each time', () => {
    const made = new Set(Array.from({ length: 50 }, () => generatePassword()))
    expect(made.size).toBe(50)
    for (const password of made) {
      expect(password).toHaveLength(GENERATED_LENGTH)
      expect(GENERATED_LENGTH).toBeGreaterThanOrEqual(16)
      expect(password).toMatch(/^[a-km-np-zA-HJ-NP-Z2-9]+$/)
    }
  })

  it('draw again the bytes that would favour the first characters', () => {
    // 55 characters: 220 is the first byte past the last whole multiple, so 220..255 are not used.
    const rounds = [new Uint8Array(40).fill(255), new Uint8Array(40).fill(220), new Uint8Array(40).fill(56)]
    let round = 0
    const fill = (bytes: Uint8Array) => {
      bytes.set(rounds[Math.min(round++, rounds.length - 1)]!.subarray(0, bytes.length))
      return bytes
    }
    expect(generatePassword(fill)).toBe('b'.repeat(GENERATED_LENGTH))
    expect(round).toBe(3)
  })
})
