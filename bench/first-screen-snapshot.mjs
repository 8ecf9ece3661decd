#!/usr/bin/env node
// The settled idle first screen of a built page as one static HTML file: its DOM with every style inlined and
// no script, for bench/first_paint.sh --static (what the first screen costs to draw without the code that makes
// it). Drawn in Debian's Chromium against the page's fake bridge.
// Usage: node bench/first-screen-snapshot.mjs [PAGE_DIR] OUT.html   (PAGE_DIR: ui/dist)
import { writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const ui = fileURLToPath(new URL('../ui/', import.meta.url))
const [dir, out] = process.argv.length > 3 ? process.argv.slice(2) : [`${ui}dist`, process.argv[2]]
if (!out) throw new Error('usage: node bench/first-screen-snapshot.mjs [PAGE_DIR] OUT.html')
const { launchChromium } = await import(`${ui}testing/chromium.js`)
const { startStaticServer } = await import(`${ui}testing/serve-dist.js`)
const { installFakeHost } = await import(`${ui}testing/fake-host.js`)
const contract = (await import(`${ui}src/contract.json`, { with: { type: 'json' } })).default

const browser = await launchChromium()
const server = await startStaticServer(dir)
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 700 } })
  const page = await context.newPage()
  await page.addInitScript(installFakeHost, { answers: { load_config: { value: null } }, contract })
  await page.goto(server.url)
  await page.waitForTimeout(1500)
  const html = await page.evaluate(() => {
    for (const node of document.querySelectorAll('script, link[rel=modulepreload]')) node.remove()
    const css = [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join('\n'))
    for (const node of document.querySelectorAll('style, link[rel=stylesheet]')) node.remove()
    const style = document.createElement('style')
    style.textContent = css.join('\n')
    document.head.append(style)
    return '<!doctype html>' + document.documentElement.outerHTML
  })
  writeFileSync(out, html)
} finally {
  await browser.close()
  await server.close()
}
