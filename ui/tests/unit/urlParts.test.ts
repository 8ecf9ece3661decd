import { describe, expect, it } from 'vitest'
import { splitAtPort } from '../../src/lib/urlParts'

describe('splitAtPort', () => {
  it.each([
    ['http://192.168.1.20:8080', 'http://192.168.1.20', ':8080', ''],
    ['http://[2001:db8::20]:8080', 'http://[2001:db8::20]', ':8080', ''],
    ['http://[2001:db8::20]/share', 'http://[2001:db8::20]', '', '/share'],
    ['http://host.local:49152/a1b2c3?x=1:2', 'http://host.local', ':49152', '/a1b2c3?x=1:2'],
    ['http://user:pw@host', 'http://user:pw@host', '', ''],
  ])('%s', (url, head, port, rest) => {
    const parts = splitAtPort(url)
    expect(parts).toEqual({ head, port, rest })
    expect(parts.head + parts.port + parts.rest).toBe(url)
  })
})
