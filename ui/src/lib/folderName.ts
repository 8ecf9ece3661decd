// The last folder of a path, "/" for the root; both separators count, so a path from another
// system reads right too.
export function folderName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '')
  if (trimmed === '') return path === '' ? '' : path.slice(0, 1)
  return trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1)
}
