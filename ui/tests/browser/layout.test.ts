// The page from a small window to a large one, judged by where things are rather than by pixels.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, LABELLED, machine, open, RUNNING, useBrowser } from './harness'

useBrowser()

const LONG = 'http://[2001:db8:85a3:1234:5678:8a2e:370:7334]:49152'
const running = machine({
  start_server: { value: { ...RUNNING, urls: [...RUNNING.urls, LONG] } },
  list_share_addresses: {
    value: [...LABELLED, { url: LONG, interface: 'eth0', kind: 'ethernet', default_route: false, recommended: false }],
  },
})

// Elements whose own content must fit them, and that stay within the window's width (the options
// panel may scroll up and down).
const BOXES = [
  '.app-header',
  '.header-buttons',
  '.header-actions',
  '.config-panel .form-row',
  '.section-title',
  '.status-card .card-header',
  '.log-card .card-header',
  '.url-item',
  '.toggle-pill',
  '.n-button',
]

async function overflows(page: Page) {
  return page.evaluate((selectors) => {
    const found: string[] = []
    const { innerWidth } = window
    for (const selector of selectors) {
      for (const element of Array.from(document.querySelectorAll<HTMLElement>(selector))) {
        const box = element.getBoundingClientRect()
        if (element.scrollWidth > element.clientWidth + 1) found.push(`${selector} is cut: ${element.innerText}`)
        if (box.right > innerWidth + 0.5 || box.left < -0.5) found.push(`${selector} leaves the window sideways`)
      }
    }
    return found
  }, BOXES)
}

// Each address's port stands fully inside its link, at its end.
async function ports(page: Page) {
  return page.locator('.url-link').evaluateAll((links) =>
    links.map((link) => {
      const port = link.querySelector('.url-port')
      if (!port) return `${link.textContent}: no port part`
      const outer = link.getBoundingClientRect()
      const inner = port.getBoundingClientRect()
      const inside = inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.width > 0
      return `${link.textContent} ends with ${port.textContent}${inside ? '' : ' (cut)'}`
    }),
  )
}

const width = (page: Page, selector: string) =>
  page.locator(selector).evaluate((element) => element.getBoundingClientRect().width)

describe('window sizes', () => {
  it.each([
    [800, 600],
    [1280, 800],
    [1920, 1080],
  ])('at %ix%i nothing is cut, every port shows, and the columns share the width', async (w, h) => {
    const { page } = await open(running)
    await page.setViewportSize({ width: w, height: h })
    await page.click('.btn-start')
    await page.locator('.url-item').nth(2).hover()
    await page.locator('.qr-img').waitFor()
    await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 8000 })
    await page.screenshot({ path: `${ARTIFACTS}layout-${w}x${h}.png` })

    expect(await overflows(page)).toEqual([])
    expect(await ports(page)).toEqual([
      'http://192.168.1.20:8080 ends with :8080',
      'http://[2001:db8::20]:8080 ends with :8080',
      `${LONG} ends with :49152`,
    ])
    // A cut address keeps the whole of itself in a tooltip.
    expect(await page.locator('.url-link').nth(2).getAttribute('title')).toBe(LONG)

    const options = await width(page, '.config-panel')
    const right = await width(page, '.right-panel')
    expect(options).toBeGreaterThanOrEqual(280)
    expect(right).toBeGreaterThan(options)
    if (w >= 1920) {
      expect(options).toBeGreaterThan(400)
      expect(await width(page, '.qr-column')).toBeGreaterThan(150)
    }
  })

  it('keeps the advanced switches side by side and clear of the hint line at 1100x700', async () => {
    const { page } = await open(machine())
    await page.locator('.config-panel').evaluate((panel) => (panel.scrollTop = panel.scrollHeight))
    const boxes = await page
      .locator('.two-col .toggle-pill')
      .evaluateAll((pills) => pills.map((pill) => pill.getBoundingClientRect().toJSON() as DOMRect))
    const rows = new Set(boxes.map((box) => Math.round(box.top)))
    expect(rows.size).toBeLessThan(boxes.length)
    const hintTop = await page.locator('.feature-hint').evaluate((hint) => hint.getBoundingClientRect().top)
    expect(Math.max(...boxes.map((box) => box.bottom))).toBeLessThanOrEqual(hintTop)
  })
})
