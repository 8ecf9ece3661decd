// The core answers in the fixed texts of the contract's error table; the page shows them in the user's
// language. An entry's text is literal parts around {placeholders}: a text is that entry's when the parts are
// found in order, each placeholder taking the shortest run up to the next part (the last one, the rest), and
// every placeholder holds what its kind allows. A text no entry knows is shown as it came, after the error
// codes' table.
import contract from '../contract.json'
import type { Translate } from '../i18n'
import { mapUpdateError } from './updateText'

// 'core' holds a core text of its own, translated too; a list names the only values allowed.
type Kind = 'text' | 'core' | 'integer' | 'host' | 'file_kind' | string[]

interface Entry {
  key: string
  parts: string[]
  names: string[]
  kinds: Record<string, Kind>
}

const FILE_KINDS: Record<string, string> = contract.file_kinds

// "a {x} b" → parts ["a ", " b"], names ["x"].
function splitTemplate(text: string): { parts: string[]; names: string[] } {
  const parts: string[] = []
  const names: string[] = []
  let from = 0
  for (let open = text.indexOf('{'); open >= 0; open = text.indexOf('{', from)) {
    const close = text.indexOf('}', open)
    parts.push(text.slice(from, open))
    names.push(text.slice(open + 1, close))
    from = close + 1
  }
  parts.push(text.slice(from))
  return { parts, names }
}

function entryOf(entry: { text: string; params: Record<string, unknown>; key: string }): Entry {
  return { key: entry.key.slice('core.'.length), ...splitTemplate(entry.text), kinds: entry.params as Record<string, Kind> }
}

// Entries that open with a longer fixed part first, so a pair of texts ("直连失败：…；镜像失败：…") is not
// taken for one text that opens with a placeholder.
const ENTRIES: Entry[] = Object.values(contract.errors)
  .map(entryOf)
  .sort((a, b) => b.parts[0]!.length - a.parts[0]!.length)

const DIGITS = '0123456789'
const NOT_IN_HOST = ' \t\n\r\f\v：；'

function isInteger(value: string): boolean {
  const digits = value.startsWith('-') ? value.slice(1) : value
  return digits.length > 0 && [...digits].every((c) => DIGITS.includes(c))
}

function allows(kind: Kind, value: string): boolean {
  if (Array.isArray(kind)) return kind.includes(value)
  if (kind === 'integer') return isInteger(value)
  if (kind === 'host') return value.length > 0 && ![...value].some((c) => NOT_IN_HOST.includes(c))
  if (kind === 'file_kind') return Object.values(FILE_KINDS).includes(value)
  return true
}

function matchEntry({ parts, names, kinds }: Entry, text: string): Record<string, string> | null {
  if (!text.startsWith(parts[0]!)) return null
  if (names.length === 0) return text === parts[0] ? {} : null
  const params: Record<string, string> = {}
  let at = parts[0]!.length
  for (const [i, name] of names.entries()) {
    const next = parts[i + 1]!
    const last = i === names.length - 1
    const end = last ? text.length - next.length : text.indexOf(next, at)
    if (end < at || (last && !text.endsWith(next))) return null
    const value = text.slice(at, end)
    if (!allows(kinds[name] ?? 'text', value)) return null
    params[name] = value
    at = end + next.length
  }
  return params
}

export interface CoreText {
  key: string
  params: Record<string, string>
}

// Which core text this is (its catalogue key under `core.`), with its parameters, or null for a text the
// table does not know.
export function parseCoreText(text: string): CoreText | null {
  for (const entry of ENTRIES) {
    const params = matchEntry(entry, text)
    if (params) return { key: entry.key, params }
  }
  return null
}

function kindsOf(key: string): Record<string, Kind> {
  return ENTRIES.find((entry) => entry.key === key)?.kinds ?? {}
}

// The core's text in the page's language; error codes become sentences; anything else is unchanged.
export function translateCoreText(text: string, t: Translate): string {
  const parsed = parseCoreText(text)
  if (!parsed) return mapUpdateError(text, t, (detail) => translateCoreText(detail, t))
  const params = { ...parsed.params }
  for (const [name, kind] of Object.entries(kindsOf(parsed.key))) {
    const value = params[name]!
    if (kind === 'core') params[name] = translateCoreText(value, t)
    const fileKind = Object.keys(FILE_KINDS).find((id) => FILE_KINDS[id] === value)
    if (kind === 'file_kind' && fileKind) params[name] = t(`core.fileKinds.${fileKind}`)
  }
  return t(`core.${parsed.key}`, params)
}

// What a start failure's toast says: a short sentence; the full text with the command line goes to the log.
export function startFailureSummary(text: string, t: Translate): string {
  const parsed = parseCoreText(text)
  if (parsed?.key === 'startFailed') return t('messages.engineCouldNotStart', { code: parsed.params.code })
  return t('messages.startFailed', { error: translateCoreText(text, t) })
}

// The exit code in the core's line about an engine that ended by itself, or null for any other line.
export function engineExitCode(line: string): string | null {
  const parsed = parseCoreText(line)
  return parsed?.key === 'engineExited' ? (parsed.params.code ?? null) : null
}

// Whether an engine output line says its listening address is taken (Linux, Windows and the plain words).
export function saysAddressInUse(line: string): boolean {
  return /address already in use|addrinuse|os error (98|10048)\b/i.test(line)
}
