// Which colour a log line takes: the first rule that matches wins.
export type LogColor = 'log-error' | 'log-warn' | 'log-info' | 'log-success' | ''

export function logColor(line: string): LogColor {
  const lower = line.toLowerCase()
  if (line.includes('[ERROR]') || lower.includes('error') || lower.includes('failed')) return 'log-error'
  if (line.includes('[WARN]') || lower.includes('warn')) return 'log-warn'
  if (line.includes('[INFO]') || line.includes('Server event') || lower.includes('started')) return 'log-info'
  if (line.includes('http://')) return 'log-success'
  return ''
}
