// Pure pieces of the update check: versions, the platform key and readable error texts.
import type { Translate } from '../i18n'

export function stripV(version: string): string {
  return version.startsWith('v') ? version.slice(1) : version
}

export interface NavigatorLike {
  platform?: string
  userAgentData?: { platform?: string; architecture?: string }
}

function osFromStructured(platform: string): string | null {
  const p = platform.toLowerCase()
  if (p.includes('win')) return 'windows'
  if (p.includes('mac')) return 'darwin'
  if (p.includes('linux')) return 'linux'
  return null
}

function osFromLegacy(platform: string): string {
  const p = platform.toLowerCase()
  if (p.includes('win')) return 'windows'
  if (p.includes('mac')) return 'darwin'
  return 'linux'
}

export function platformKey(nav: NavigatorLike): string {
  const structured = nav.userAgentData?.platform
  const os = (structured && osFromStructured(structured)) || osFromLegacy(nav.platform ?? '')
  const arch = (nav.userAgentData?.architecture ?? '').toLowerCase()
  const arm = Boolean(structured) && (arch.includes('arm') || arch.includes('aarch64'))
  return `${os}-${arm ? 'aarch64' : 'x86_64'}`
}

// Codes the core and the shell answer with, and which placeholder takes the detail; `detailKey` is the
// message for a code that comes with a detail only sometimes. src/contract.json lists the same codes.
export const ERROR_KEYS: Record<string, { key: string; slot?: 'detail' | 'status'; detailKey?: string }> = {
  DOWNLOAD_FAILED: { key: 'downloadFailed', slot: 'detail' },
  MANIFEST_FETCH_FAILED: { key: 'manifestFetchFailed', slot: 'status' },
  MANIFEST_PARSE_FAILED: { key: 'manifestParseFailed', slot: 'detail' },
  SIGNATURE_MISSING: { key: 'signatureMissing' },
  SIGNATURE_INVALID: { key: 'signatureInvalid' },
  PUBKEY_NOT_FOUND: { key: 'pubkeyNotFound', slot: 'detail' },
  PUBKEY_PARSE_FAILED: { key: 'pubkeyParseFailed', slot: 'detail' },
  SIGNATURE_PARSE_FAILED: { key: 'signatureParseFailed', slot: 'detail' },
  DOWNLOAD_CHUNK_FAILED: { key: 'downloadChunkFailed', slot: 'detail' },
  TEMP_FILE_FAILED: { key: 'tempFileFailed', slot: 'detail' },
  INSTALLER_LAUNCH_FAILED: { key: 'installerLaunchFailed', slot: 'detail' },
  PROXY_FAILED: { key: 'proxyFailed', slot: 'detail' },
  PROXY_NOT_CONFIGURED: { key: 'proxyNotConfigured', detailKey: 'proxyNotConfiguredStatus' },
}

// `readable` turns a detail that is itself a core text (why a direct attempt failed) into the page's language.
export function mapUpdateError(text: string, t: Translate, readable: (detail: string) => string = (d) => d): string {
  const colon = text.indexOf(':')
  const code = colon < 0 ? text : text.slice(0, colon)
  const detail = colon < 0 ? '' : readable(text.slice(colon + 1))
  const entry = Object.hasOwn(ERROR_KEYS, code) ? ERROR_KEYS[code] : undefined
  if (!entry) return text
  if (entry.detailKey && detail) return t(`update.error.${entry.detailKey}`, { detail })
  const key = `update.error.${entry.key}`
  return entry.slot ? t(key, { [entry.slot]: detail }) : t(key)
}
