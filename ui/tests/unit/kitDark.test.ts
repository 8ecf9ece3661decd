import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { darkTheme } from 'naive-ui'
import { describe, expect, it } from 'vitest'
import { kitDark } from '../../src/kitDark'

const SRC = fileURLToPath(new URL('../../src/', import.meta.url))

const sources = () =>
  readdirSync(SRC, { recursive: true, encoding: 'utf8' })
    .filter((name) => /\.(vue|ts)$/.test(name))
    .map((name) => join(SRC, name))

// The kit's themes by the name each component looks itself up under: NInputNumber under "InputNumber",
// the dialogs and toasts the page opens through useDialog and useMessage under "Dialog" and "Message".
function themedComponents(): Set<string> {
  const names = new Set<string>()
  for (const file of sources()) {
    for (const [, list = ''] of readFileSync(file, 'utf8').matchAll(/import\s*\{([^}]*)\}\s*from\s*'naive-ui'/g)) {
      for (const name of list.split(',').map((part) => part.trim())) {
        const component = /^N([A-Z]\w*)$/.exec(name)?.[1] ?? /^use(Dialog|Message)$/.exec(name)?.[1]
        if (component && !component.endsWith('Provider')) names.add(component)
      }
    }
  }
  return names
}

describe("the kit's dark look", () => {
  it('covers every component the page uses, so none of them stays light in the dark theme', () => {
    const used = [...themedComponents()]
    expect(used).toContain('Button')
    expect(used.filter((name) => !(name in kitDark))).toEqual([])
  })

  it("is the kit's own dark look for each of them", () => {
    const { name, ...looks } = kitDark
    expect(name).toBe('dark')
    for (const [component, look] of Object.entries(looks))
      expect(look, component).toBe(darkTheme[component as keyof typeof darkTheme])
  })
})
