// The page against src/contract.json, the program's own list (a C++ test holds the program to it): every
// call the bridge makes, every event the page subscribes to and every code of the error table must be in it;
// every entry of the error table must have its message.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import contract from '../../src/contract.json'
import { createHost, type Host, type RawBridge } from '../../src/bridge'
import { parseCoreText } from '../../src/lib/coreText'
import { ERROR_KEYS } from '../../src/lib/updateText'

type Call = { name: string; keys: string[] }

const callable: Record<string, { args: string[] }> = { ...contract.commands, ...contract.services }
const events = new Set([...contract.events, ...contract.service_events])

// Every Host method once, with stand-in arguments; the raw bridge records what reached it.
async function everyBridgeCall(): Promise<Call[]> {
  const calls: Call[] = []
  const raw: RawBridge = {
    invoke: async (name, args) => {
      calls.push({ name, keys: Object.keys(args ?? {}).sort() })
      return name === 'generate_qr' ? { data: '' } : null
    },
    listen: async () => () => {},
  }
  const host = createHost(raw)
  for (const [method, fn] of Object.entries(host) as Array<[keyof Host, (...args: unknown[]) => unknown]>) {
    if (method === 'on') continue
    await fn(...Array.from({ length: fn.length }, () => 'stand-in'))
  }
  return calls
}

// Subscriptions are written as host.on('name', …) or raw.listen('name', …) anywhere in the page's source.
function subscribedEvents(): Set<string> {
  const sources = import.meta.glob('../../src/**/*.{ts,vue}', { query: '?raw', import: 'default', eager: true })
  const found = new Set<string>()
  for (const text of Object.values(sources) as string[]) {
    for (const match of text.matchAll(/\.(?:on|listen)\(\s*['"]([^'"]+)['"]/g)) found.add(match[1]!)
    const declared = /interface CoreEvents \{([^}]*)\}/.exec(text)
    for (const match of declared?.[1]?.matchAll(/'([^']+)':/g) ?? []) found.add(match[1]!)
  }
  return found
}

describe('the page keeps to the contract', () => {
  it('calls only listed commands and services, each with exactly its listed keys', async () => {
    const calls = await everyBridgeCall()
    expect(calls.length).toBeGreaterThan(10)
    for (const call of calls) {
      expect(Object.keys(callable), `${call.name} is not in the contract`).toContain(call.name)
      expect(call.keys, `keys of ${call.name}`).toEqual([...callable[call.name]!.args].sort())
    }
  })

  it('subscribes only to listed events', () => {
    const subscribed = subscribedEvents()
    expect(subscribed).toContain('server-log')
    for (const event of subscribed) expect(events.has(event), `${event} is not in the contract`).toBe(true)
  })

  it('has a message for every error code the program answers, and no code that nobody answers', () => {
    const known = new Set(contract.error_codes)
    for (const code of Object.keys(ERROR_KEYS)) expect(known.has(code), `${code} is not in the contract`).toBe(true)
    for (const code of contract.error_codes) expect(Object.keys(ERROR_KEYS), `no message for ${code}`).toContain(code)
  })
})

// The error table's entries: what the core says (tests/core/contract_test.cpp holds the core to it) and the
// page's message for each, in every catalogue with the same placeholders.
describe('the error table', () => {
  const entries = Object.entries(contract.errors) as Array<[string, { text: string; params: Record<string, unknown>; key: string }]>
  const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((found) => found[1]!).sort()
  // The catalogues as written: the build turns an imported catalogue into compiled messages.
  const catalogues: Record<string, unknown> = Object.fromEntries(
    ['en', 'zh-CN'].map((locale) => [
      locale,
      JSON.parse(readFileSync(new URL(`../../src/i18n/locales/${locale}.json`, import.meta.url), 'utf8')),
    ]),
  )
  const message = (catalogue: Record<string, unknown>, key: string) =>
    key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], catalogue)

  it.each(entries)('%s lists its placeholders and has a message in every catalogue', (_code, entry) => {
    expect(Object.keys(entry.params).sort()).toEqual(placeholders(entry.text))
    for (const [locale, catalogue] of Object.entries(catalogues) as Array<[string, Record<string, unknown>]>) {
      const text = message(catalogue, entry.key)
      expect(typeof text, `${entry.key} in ${locale}`).toBe('string')
      expect(placeholders(text as string), `placeholders of ${entry.key} in ${locale}`).toEqual(placeholders(entry.text))
    }
  })

  // Each entry's text, filled with values its kinds allow, is found again as that entry, with those values.
  it.each(entries)('%s is recognised with its parameters', (_code, entry) => {
    const sample = (name: string, kind: unknown) =>
      Array.isArray(kind) ? (kind[0] as string) : kind === 'integer' ? '42' : kind === 'file_kind' ? '套接字' : `${name}-value`
    const params = Object.fromEntries(Object.entries(entry.params).map(([name, kind]) => [name, sample(name, kind)]))
    const filled = entry.text.replace(/\{(\w+)\}/g, (_all, name: string) => params[name]!)
    expect(parseCoreText(filled)).toEqual({ key: entry.key.slice('core.'.length), params })
  })

  // The Chinese page shows the core's own sentence, so a sentence changed on one side only fails here.
  it.each(entries.filter(([, entry]) => /\p{Script=Han}/u.test(entry.text)))('%s reads in Chinese as the core says it', (_code, entry) => {
    expect(message(catalogues['zh-CN'] as Record<string, unknown>, entry.key)).toBe(entry.text)
  })

  it('names each catalogue key under core. once', () => {
    const keys = entries.map(([, entry]) => entry.key)
    for (const key of keys) expect(key.startsWith('core.'), key).toBe(true)
    expect(new Set(keys).size).toBe(keys.length)
  })

  it('has a message for every kind of entry that is not a regular file', () => {
    for (const kind of Object.keys(contract.file_kinds))
      for (const catalogue of Object.values(catalogues) as Array<Record<string, unknown>>) expect(typeof message(catalogue, `core.fileKinds.${kind}`)).toBe('string')
  })
})
