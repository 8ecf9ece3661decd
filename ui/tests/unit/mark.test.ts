import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { splitMark } from '../../src/lib/mark'

// Read as text: imported, the build compiles catalogues into functions.
const catalogue = (name: string) =>
  JSON.parse(readFileSync(new URL(`../../src/i18n/locales/${name}.json`, import.meta.url), 'utf8'))

const marks = ['✅', '⚠', '🐿', '🐧', '🎋', '🍈']
// Code points that only an emoji font draws: none may reach the page as text.
const emoji = /[\u2600-\u27BF\u{1F300}-\u{1FAFF}\uFE0F]/u

describe('marks drawn as icons', () => {
  it.each([
    ['✅ Engine Ready', '✅', 'Engine Ready'],
    ['⚠️ 引擎未安装', '⚠', '引擎未安装'],
    ['🐿️ Squirrel', '🐿', 'Squirrel'],
    ['Plain text', null, 'Plain text'],
  ])('%s', (text, mark, rest) => {
    expect(splitMark(text, marks)).toEqual({ mark, rest })
  })

  it.each(['en', 'zh-CN'])('every marked status and scheme text of %s loses its emoji', (name) => {
    const { header, colorSchemes } = catalogue(name)
    const texts: string[] = [header.engineReady, header.engineNotInstalled, ...Object.values<string>(colorSchemes)]
    for (const text of texts) {
      const { mark, rest } = splitMark(text, marks)
      expect(mark, text).not.toBeNull()
      expect(rest, text).not.toMatch(emoji)
    }
  })
})
