#!/usr/bin/env node
// The settled idle first screen of a built page as one static HTML file: its DOM with every style inlined and
// no script, for bench/first_paint.sh --static (what the first screen costs to draw without the code that makes
// it). Drawn in Debian's Chromium against the page's fake bridge.
// With --used-styles only the style rules that match an element of the first screen are kept (state rules such as
// :hover stay with their element): what the styles it never uses cost.
// Usage: node bench/first-screen-snapshot.mjs [--used-styles] [PAGE_DIR] OUT.html   (PAGE_DIR: ui/dist)
import { writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const ui = fileURLToPath(new URL('../ui/', import.meta.url))
const args = process.argv.slice(2)
const usedStyles = args[0] === '--used-styles'
if (usedStyles) args.shift()
const [dir, out] = args.length > 1 ? args : [`${ui}dist`, args[0]]
if (!out) throw new Error('usage: node bench/first-screen-snapshot.mjs [--used-styles] [PAGE_DIR] OUT.html')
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
  const html = await page.evaluate((onlyUsed) => {
    for (const node of document.querySelectorAll('script, link[rel=modulepreload]')) node.remove()
    const used = (rule) => {
      if (!onlyUsed || !rule.selectorText) return true
      try {
        return document.querySelector(rule.selectorText.replace(/::?[a-z-]+(\([^)]*\))?/g, '')) !== null
      } catch {
        return true
      }
    }
    const css = [...document.styleSheets].map((sheet) =>
      [...sheet.cssRules]
        .filter(used)
        .map((rule) => rule.cssText)
        .join('\n'),
    )
    for (const node of document.querySelectorAll('style, link[rel=stylesheet]')) node.remove()
    const style = document.createElement('style')
    style.textContent = css.join('\n')
    document.head.append(style)
    return '<!doctype html>' + document.documentElement.outerHTML
  }, usedStyles)
  writeFileSync(out, html)
} finally {
  await browser.close()
  await server.close()
}
