// The built page must run under a policy without 'unsafe-eval': no code may be made from text.
import { readdirSync, readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { DIST } from './harness'

describe('built page', () => {
  it('holds no way of evaluating strings as code, nor a message compiler', () => {
    const scripts = readdirSync(`${DIST}assets`).filter((name) => name.endsWith('.js'))
    expect(scripts.length).toBeGreaterThan(0)
    for (const name of scripts) {
      const code = readFileSync(`${DIST}assets/${name}`, 'utf8')
      expect(code, name).not.toMatch(/\bnew Function\s*\(|[^.\w$]eval\s*\(/)
      // The message compiler writes its functions as text ending in this; the catalogues
      // arrive compiled, so the page must not carry it.
      expect(code, name).not.toContain('} = ctx')
    }
  })
})
