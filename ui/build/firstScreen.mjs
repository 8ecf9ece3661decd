#!/usr/bin/env node
// Writes the page's first screen into the built index.html, so the window paints it before the page's script has
// loaded: the screen the page draws before the program has answered anything, in each theme and language, as inert
// text holding only the style rules it uses. public/first-screen.js shows the one the page would choose and then
// loads the script, which replaces it with the same screen, live.
// Drawn in Debian's Chromium against the page's stand-in bridge with every call held.
// Usage: node build/firstScreen.mjs [DIST_DIR]
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { CHROMIUM_PATH, launchChromium } from '../testing/chromium.js'
import { installFakeHost } from '../testing/fake-host.js'
import { startStaticServer } from '../testing/serve-dist.js'

const dist = process.argv[2] ?? fileURLToPath(new URL('../dist', import.meta.url))
const contract = JSON.parse(readFileSync(new URL('../src/contract.json', import.meta.url), 'utf8'))

// The window's first size; the layout follows the window, the markup does not.
const VIEWPORT = { width: 1100, height: 700 }
const VARIANTS = [
  { theme: 'light', locale: 'en' },
  { theme: 'dark', locale: 'en' },
  { theme: 'light', locale: 'zh-CN' },
  { theme: 'dark', locale: 'zh-CN' },
]

const held = Object.fromEntries(
  [...Object.keys(contract.commands), ...Object.keys(contract.services)].map((name) => [name, { hold: true }]),
)

// In the page: the app's markup and, from the style sheets' own text, every rule whose selector matches something on
// the page (at-rules, such as @keyframes and @media, stay whole). Read from the text, not the style objects: those
// write a shorthand given with var() and then overridden in part as empty values.
async function firstScreen() {
  const app = /** @type {HTMLElement} */ (document.getElementById('app'))
  const used = (/** @type {string} */ selector) => {
    try {
      return document.querySelector(selector.replace(/::?[a-z-]+(\([^)]*\))?/g, '')) !== null
    } catch {
      return true
    }
  }
  // Top-level rules of a style sheet's text: a prelude and its block, or a statement ending in a semicolon.
  const rulesOf = (/** @type {string} */ text) => {
    const rules = []
    let start = 0
    let depth = 0
    for (let at = 0; at < text.length; at++) {
      const char = text[at]
      if (char === '/' && text[at + 1] === '*') at = text.indexOf('*/', at + 2) + 1 || text.length
      else if (char === '"' || char === "'") {
        for (at++; at < text.length && text[at] !== char; at++) if (text[at] === '\\') at++
      } else if (char === '{') depth++
      else if ((char === '}' && --depth === 0) || (char === ';' && depth === 0)) {
        rules.push(text.slice(start, at + 1).replace(/\/\*[\s\S]*?\*\//g, '').trim())
        start = at + 1
      }
    }
    return rules.filter((rule) => rule !== '')
  }
  const keep = (/** @type {string} */ rule) => rule.startsWith('@') || used(rule.slice(0, rule.indexOf('{')))
  const sheets = await Promise.all(
    Array.from(document.querySelectorAll('style, link[rel="stylesheet"]'), (node) =>
      node instanceof HTMLLinkElement ? fetch(node.href).then((response) => response.text()) : node.textContent ?? '',
    ),
  )
  const style = sheets.flatMap((text) => rulesOf(text).filter(keep)).join('\n')
  return { markup: app.innerHTML, style, rootClass: document.documentElement.className }
}

async function render(browser, url, { theme, locale }) {
  const context = await browser.newContext({ viewport: VIEWPORT, colorScheme: theme, locale })
  try {
    const page = await context.newPage()
    await page.addInitScript(installFakeHost, { answers: held, contract })
    await page.goto(url)
    await page.waitForSelector('#app .log-box')
    await page.evaluate(() => document.fonts.ready)
    // The parts loaded after the first paint have arrived, and nothing is left to settle.
    await page.waitForLoadState('networkidle')
    const screen = await page.evaluate(firstScreen)
    if (screen.rootClass.includes('dark') !== (theme === 'dark')) {
      throw new Error(`the ${theme} page drew the other theme`)
    }
    return screen
  } finally {
    await context.close()
  }
}

function template({ theme, locale }, { markup, style }) {
  if (/<\/(script|style)/i.test(markup + style)) throw new Error('the first screen would end its copy early')
  return `<script type="text/x-first-screen" id="first-screen-${theme}-${locale}"><style>${style}</style>${markup}</script>`
}

const indexPath = `${dist}/index.html`
const index = readFileSync(indexPath, 'utf8')
const entry = index.match(/\s*<script type="module" crossorigin src="(\.\/assets\/[^"]+\.js)"><\/script>/)
if (!entry) throw new Error(`${indexPath} has no entry script`)

if (!existsSync(CHROMIUM_PATH)) {
  throw new Error(
    `the page's first screen is drawn in Chromium at build time: ${CHROMIUM_PATH} is missing ` +
      '(scripts/bootstrap installs it)',
  )
}
const browser = await launchChromium()
const server = await startStaticServer(dist)
try {
  const templates = []
  for (const variant of VARIANTS) templates.push(template(variant, await render(browser, server.url, variant)))
  const boot = `<script src="./first-screen.js" data-main="${entry[1]}"></script>`
  const html = index
    .replace(entry[0], '')
    .replace('<div id="app"></div>', () => `<div id="app"></div>\n    ${templates.join('')}\n    ${boot}`)
  writeFileSync(indexPath, html)
  console.log(`first screen: ${VARIANTS.length} copies, ${(html.length / 1024).toFixed(0)} KiB of index.html`)
} finally {
  await browser.close()
  await server.close()
}
