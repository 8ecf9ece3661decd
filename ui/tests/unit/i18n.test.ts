import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { createPageI18n, pickLocale, translatorOf } from '../../src/i18n'
import { translator } from './helpers'

function keysOf(node: unknown, prefix = ''): string[] {
  if (typeof node === 'string') return [prefix]
  return Object.entries(node as Record<string, unknown>).flatMap(([key, value]) =>
    keysOf(value, prefix ? `${prefix}.${key}` : key),
  )
}

const textAt = (root: unknown, key: string) =>
  key.split('.').reduce((node, part) => (node as Record<string, unknown>)[part], root) as string

const catalogue = (name: string) =>
  JSON.parse(readFileSync(new URL(`../../src/i18n/locales/${name}.json`, import.meta.url), 'utf8'))

describe('catalogues', () => {
  const en = catalogue('en')
  const zh = catalogue('zh-CN')

  it('hold the same keys in both languages, none of them empty', () => {
    expect(keysOf(zh)).toEqual(keysOf(en))
    for (const key of keysOf(en)) {
      expect(textAt(en, key).trim(), key).not.toBe('')
      expect(textAt(zh, key).trim(), key).not.toBe('')
    }
  })

  it('use the same placeholders in both languages', () => {
    const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
    for (const key of keysOf(en)) {
      expect(placeholders(textAt(zh, key)), key).toEqual(placeholders(textAt(en, key)))
    }
  })
})

describe('compiled catalogues', () => {
  // Every text must come out exactly as written, with nothing in it read as message syntax.
  it.each(['en', 'zh-CN'] as const)('%s gives back every text as written', (locale) => {
    const raw = catalogue(locale)
    const t = translator(locale)
    for (const key of keysOf(raw)) {
      const text = key.split('.').reduce((node, part) => node[part], raw) as string
      const values = Object.fromEntries([...text.matchAll(/\{(\w+)\}/g)].map((m) => [m[1], `{${m[1]}}`]))
      expect(t(key, values), key).toBe(text)
    }
  })
})

describe('lookup', () => {
  it.each([
    ['en', 'header.downloading', { progress: '42' }, 'Downloading 42%'],
    ['en', 'messages.serviceStarted', { urls: '' }, 'Service started: '],
    ['en', 'status.pid', { pid: 4242 }, 'PID 4242'],
    ['en', 'status.hint', undefined, 'Configure settings and click "Start"'],
    ['en', 'header.engineNotInstalled', undefined, '⚠️ Engine Not Installed'],
    ['en', 'update.releasePage', undefined, 'https://github.com/oakmere/tarvel-gui/releases/latest'],
    ['zh-CN', 'messages.downloadEngineSuccess', { result: 'v1.2' }, '引擎下载成功：v1.2'],
    ['zh-CN', 'colorSchemes.zenburn', undefined, '🎋 禅意 (zenburn)'],
    ['zh-CN', 'app.basedOnPrefix', undefined, '基于 WebKitGTK 和'],
    // A value is put in as text, never read as a message.
    ['en', 'messages.startFailed', { error: 'a {b} @:c | d' }, 'Start failed: a {b} @:c | d'],
    ['en', 'no.such.key', undefined, 'no.such.key'],
  ] as const)('%s %s', (locale, key, values, text) => {
    const t = translator(locale)
    expect(t(key, values)).toBe(text)
  })

  it('falls back to English for a key the Chinese catalogue lacks', () => {
    const i18n = createPageI18n('zh-CN')
    const { update, ...rest } = i18n.global.getLocaleMessage('zh-CN') as Record<string, unknown>
    expect(update).toBeDefined()
    i18n.global.setLocaleMessage('zh-CN', rest as never)
    const t = translatorOf(i18n)
    expect(t('update.checking')).toBe('Checking for updates...')
    expect(t('header.start')).toBe('启动')
  })

  it.each([
    ['zh', 'zh-CN'],
    ['zh-CN', 'zh-CN'],
    ['zh-TW', 'zh-CN'],
    ['zh-HK', 'zh-CN'],
    ['en-GB', 'en'],
    ['fr-FR', 'en'],
    ['', 'en'],
  ])('language %j picks %s', (language, locale) => {
    expect(pickLocale(language)).toBe(locale)
  })
})
