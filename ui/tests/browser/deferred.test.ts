// The first screen paints with the entry script alone; the parts it does not show load after it and work.
import { readFileSync } from 'node:fs'
import type { BrowserContext, Route } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { DIST, machine, open, useBrowser } from './harness'

useBrowser()

const entry = readFileSync(`${DIST}index.html`, 'utf8').match(/data-main="\.\/(assets\/[^"]+\.js)"/)?.[1]

// Holds every script but the entry until released.
function holdLaterScripts() {
  const held: Route[] = []
  return {
    held,
    install: async (context: BrowserContext) => {
      await context.route('**/assets/*.js', (route) => {
        if (new URL(route.request().url()).pathname.endsWith(`/${entry}`)) return route.continue()
        held.push(route)
      })
    },
    release: () => Promise.all(held.splice(0).map((route) => route.continue())),
  }
}

// Keeps, from when the first content painted, the selectors of every style rule in the document.
function recordStylesAtFirstPaint() {
  new PerformanceObserver((list, observer) => {
    if (!list.getEntriesByName('first-contentful-paint').length) return
    observer.disconnect()
    const selectors = Array.from(document.styleSheets).flatMap((sheet) =>
      Array.from(sheet.cssRules, (rule) => (rule as CSSStyleRule).selectorText ?? ''),
    )
    Object.assign(window, { selectorsAtPaint: selectors })
  }).observe({ type: 'paint', buffered: true })
}

describe('deferred parts', () => {
  it('are not needed for the first screen, load after its first paint, and work once opened', async () => {
    expect(entry).toBeDefined()
    const scripts = holdLaterScripts()
    const { page, fake } = await open(
      machine({
        get_engine_status: [
          { value: { exists: false, version: null, path: '/x' } },
          { value: { exists: true, version: 'tarvel 0.6.0', path: '/x' } },
        ],
        download_engine: { hold: true },
      }),
      {
        beforeLoad: async (context) => {
          await scripts.install(context)
          await context.addInitScript(recordStylesAtFirstPaint)
        },
      },
    )
    // The header, the options, the idle card and the log frame, while every other script is still held.
    for (const part of ['.app-header', '.config-panel', '.status-card.idle', '.log-box']) {
      expect(await page.locator(part).isVisible(), part).toBe(true)
    }
    await expect.poll(() => scripts.held.length).toBeGreaterThanOrEqual(3)
    const firstPaint = await page.evaluate(
      () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? Number.NaN,
    )
    // The closed menu's and tooltip's styles and the dialogs' rules were not in the document when it painted.
    const atPaint = await page.evaluate(() => (window as unknown as Record<string, string[]>).selectorsAtPaint)
    for (const used of ['.n-button', '.visually-hidden']) expect(atPaint).toContain(used)
    const later = /\.(n-popover|n-dropdown|premium-modal|about-content-modern)\b/
    const unused = atPaint.filter((selector) => later.test(selector))
    expect(unused).toEqual([])
    await scripts.release()
    const laterStarts = () =>
      page.evaluate(
        (entryName) =>
          performance
            .getEntriesByType('resource')
            .filter((r) => r.name.includes('/assets/') && r.name.endsWith('.js') && !r.name.endsWith(entryName))
            .map((r) => r.startTime),
        entry!,
      )
    await expect.poll(async () => (await laterStarts()).length).toBeGreaterThanOrEqual(3)
    for (const start of await laterStarts()) expect(start).toBeGreaterThan(firstPaint)

    // They are there once it has: the tooltip and the menu draw on the kit's surfaces.
    const surface = (css: string) => page.locator(css).evaluate((el) => getComputedStyle(el).backgroundColor)
    await page.hover('.path-input')
    expect(await surface('.n-popover:has(.path-full)')).not.toBe('rgba(0, 0, 0, 0)')
    await page.click('.menu-btn')
    expect(await surface('.n-dropdown-menu')).not.toBe('rgba(0, 0, 0, 0)')
    await page.click('.n-dropdown-option:has-text("Settings")')
    expect(await page.locator('.settings-modal .settings-title').innerText()).toBe('Settings')
    expect(await page.locator('.settings-modal').evaluate((el) => getComputedStyle(el).borderRadius)).toBe('12px')
    await page.click('.settings-close')
    await page.locator('.settings-modal').waitFor({ state: 'detached' })
    await page.click('.menu-btn')
    await page.click('.n-dropdown-option:has-text("About")')
    expect(await page.locator('.about-content-modern .about-version').innerText()).toContain('0.8.0')
    expect(await page.locator('.about-content-modern').evaluate((el) => getComputedStyle(el).borderRadius)).toBe('12px')
    await page.click('.about-close')
    await page.locator('.about-content-modern').waitFor({ state: 'detached' })
    await page.click('.engine-btn')
    await fake.emit('download-progress', 42.46)
    await expect.poll(() => page.locator('.engine-progress .progress-label').innerText()).toBe('42.5%')
  })
})
