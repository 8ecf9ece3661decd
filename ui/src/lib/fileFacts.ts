// How a received file is told on the card: its name, its size and when it arrived, in the page's language.

export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1) || path
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

export function sizeText(bytes: number, locale: string): string {
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit++
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1
  return `${new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value)} ${UNITS[unit]}`
}

// The time of day for today's files, with the date for older ones.
export function arrivalTimeText(time: number, locale: string, now = Date.now()): string {
  const at = new Date(time)
  const sameDay = at.toDateString() === new Date(now).toDateString()
  const clock: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' }
  return sameDay ? at.toLocaleTimeString(locale, clock) : at.toLocaleString(locale, { month: 'short', day: 'numeric', ...clock })
}
