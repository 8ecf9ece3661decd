// Splits a known leading mark (an emoji, with or without its emoji-presentation selector) off a text.
export function splitMark(text: string, marks: readonly string[]): { mark: string | null; rest: string } {
  for (const mark of marks) {
    if (!text.startsWith(mark)) continue
    const rest = text.slice(mark.length).replace(/^\uFE0F/, '').trimStart()
    return { mark, rest }
  }
  return { mark: null, rest: text }
}
