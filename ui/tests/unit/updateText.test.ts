import { describe, expect, it } from 'vitest'
import { mapUpdateError, platformKey, stripV } from '../../src/lib/updateText'
import { translator } from './helpers'

const en = translator('en')
const zh = translator('zh-CN')

describe('update error mapping', () => {
  it.each([
    ['MANIFEST_FETCH_FAILED:404 Not Found', 'Failed to fetch update manifest (HTTP 404 Not Found)'],
    ['PROXY_NOT_CONFIGURED', 'The direct download failed and no mirror is set'],
    ['PROXY_NOT_CONFIGURED:HTTP 404 Not Found', 'HTTP 404 Not Found (no mirror is set)'],
    ['SIGNATURE_MISSING', 'Update manifest has no signature, refusing to install'],
    // A code without a placeholder drops whatever detail came with it.
    ['SIGNATURE_INVALID:whatever', 'Signature verification failed: file may have been tampered with'],
    ['DOWNLOAD_FAILED', 'Download failed: '],
    // Only the first colon splits: the detail keeps its own.
    ['PROXY_FAILED:error sending request for url (https://x.invalid/a): dns error', 'Failed directly and through the mirror: error sending request for url (https://x.invalid/a): dns error'],
    ['PUBKEY_NOT_FOUND:updater pubkey not found in config', 'Signing public key not found: updater pubkey not found in config'],
    // Unknown codes, codes in another case and plain texts come back unchanged.
    ['SOMETHING_ELSE:detail', 'SOMETHING_ELSE:detail'],
    ['proxy_failed:x', 'proxy_failed:x'],
    ['builder error: invalid URL', 'builder error: invalid URL'],
    ['toString', 'toString'],
    ['', ''],
  ])('%j reads %j', (text, shown) => {
    expect(mapUpdateError(text, en)).toBe(shown)
  })

  it('uses the chosen catalogue', () => {
    expect(mapUpdateError('MANIFEST_FETCH_FAILED:502 Bad Gateway', zh)).toBe('获取更新清单失败 (HTTP 502 Bad Gateway)')
  })
})

describe('version without its leading v', () => {
  it.each([
    ['v0.8.0', '0.8.0'],
    ['0.8.0', '0.8.0'],
    ['vv1.0', 'v1.0'],
    ['V1.0', 'V1.0'],
    ['', ''],
  ])('%j gives %j', (given, plain) => {
    expect(stripV(given)).toBe(plain)
  })
})

describe('platform key', () => {
  it.each([
    [{ platform: 'Win32' }, 'windows-x86_64'],
    [{ platform: 'Linux x86_64' }, 'linux-x86_64'],
    [{ platform: 'MacIntel' }, 'darwin-x86_64'],
    [{ platform: '' }, 'linux-x86_64'],
    [{}, 'linux-x86_64'],
    [{ platform: 'Linux x86_64', userAgentData: { platform: 'Windows' } }, 'windows-x86_64'],
    [{ platform: 'Win32', userAgentData: { platform: 'macOS', architecture: 'arm' } }, 'darwin-aarch64'],
    [{ platform: 'Linux aarch64', userAgentData: { platform: 'Linux', architecture: 'aarch64' } }, 'linux-aarch64'],
    // Unrecognised structured data falls back to the legacy string for the system...
    [{ platform: 'Win32', userAgentData: { platform: 'Chrome OS', architecture: 'x86' } }, 'windows-x86_64'],
    // ...but the architecture is only believed when the structured data names a platform.
    [{ platform: 'Linux armv8l', userAgentData: { platform: '', architecture: 'arm' } }, 'linux-x86_64'],
    [{ platform: 'Linux armv8l' }, 'linux-x86_64'],
  ])('%j gives %s', (nav, key) => {
    expect(platformKey(nav)).toBe(key)
  })
})
