// The page against src/contract.json, the program's own list (a C++ test holds the program to it): every
// call the bridge makes, every event the page subscribes to and every code of the error table must be in it.
import { describe, expect, it } from 'vitest'
import contract from '../../src/contract.json'
import { createHost, type Host, type RawBridge } from '../../src/bridge'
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
    const known = new Set([...contract.error_codes, ...contract.unproduced_error_codes])
    for (const code of Object.keys(ERROR_KEYS)) expect(known.has(code), `${code} is not in the contract`).toBe(true)
    for (const code of contract.error_codes) expect(Object.keys(ERROR_KEYS), `no message for ${code}`).toContain(code)
  })
})
