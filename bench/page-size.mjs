#!/usr/bin/env node
// Brotli-compressed size of the built page's scripts and styles (budget: 250 KB together).
// Usage: node bench/page-size.mjs   (after `npm run build` in ui/)
import { readdirSync, readFileSync } from 'node:fs'
import { extname, join } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

const BUDGET = 250 * 1024
const assets = new URL('../ui/dist/assets/', import.meta.url).pathname

let raw = 0
let compressed = 0
for (const name of readdirSync(assets).sort()) {
  if (!['.js', '.css'].includes(extname(name))) continue
  const bytes = readFileSync(join(assets, name))
  const size = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length
  raw += bytes.length
  compressed += size
  console.log(`${name.padEnd(32)} ${String(bytes.length).padStart(8)} B  ${String(size).padStart(7)} B brotli`)
}
const kb = (n) => (n / 1024).toFixed(1)
console.log(`scripts+styles: ${kb(raw)} KB raw, ${kb(compressed)} KB brotli (budget ${kb(BUDGET)} KB)`)
process.exitCode = compressed <= BUDGET ? 0 : 1
