// The page with the keyboard alone: no mouse event reaches it from start to end.
import type { Page } from 'playwright-core'
import { beforeEach, describe, expect, it } from 'vitest'
import { machine, open, RUNNING, STORED_CONFIG, useBrowser } from './harness'

useBrowser()

let page: Page

// Counts what a pointer would cause; the keyboard's own clicks come without them.
async function openWithoutMouse(scenario = machine()) {
  const opened = await open(scenario)
  await opened.page.evaluate(() => {
    const seen = { count: 0 }
    ;(window as unknown as { __pointer: typeof seen }).__pointer = seen
    for (const type of ['pointerdown', 'mousedown', 'mousemove', 'pointerover'])
      document.addEventListener(type, () => seen.count++, true)
  })
  return opened
}

const pointerEvents = () => page.evaluate(() => (window as unknown as { __pointer: { count: number } }).__pointer.count)

const focused = () =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null
    return element ? element.outerHTML.slice(0, 160) : ''
  })

// Presses Tab (or Shift+Tab) until the focus is on `selector`; fails after 40 presses.
async function tabTo(selector: string, backwards = false) {
  for (let i = 0; i < 40; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return
    await page.keyboard.press(backwards ? 'Shift+Tab' : 'Tab')
  }
  throw new Error(`Tab never reached ${selector}; the focus is on ${await focused()}`)
}

describe('the keyboard alone', () => {
  beforeEach(async () => {
    page = (await openWithoutMouse(machine({ load_config: { value: { ...STORED_CONFIG, path: '' } } }))).page
  })

  it('chooses a folder, starts, copies the address and stops', async () => {
    await tabTo('.path-input')
    expect(await page.locator('.path-input').innerText()).toBe('Choose folder…')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('.path-input').innerText()).toBe('Pictures')
    expect(await page.locator('.path-input').getAttribute('aria-labelledby')).toBeTruthy()
    expect(await page.locator('.path-input').evaluate((el) => el.getAttribute('aria-describedby'))).toBeTruthy()
    // The whole path shows while the field has the focus.
    await expect.poll(() => page.locator('.path-full').innerText()).toBe('/home/ada/Pictures')

    await tabTo('.btn-start', true)
    await page.keyboard.press('Enter')
    await page.locator('.url-item').first().waitFor()

    await tabTo('.copy-btn')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(RUNNING.urls[0])

    await tabTo('.btn-stop', true)
    await page.keyboard.press('Space')
    await page.locator('.status-card.idle').waitFor()
    expect(await pointerEvents()).toBe(0)
  })

  it('moves through the page in the order it is laid out', async () => {
    const regions: string[] = []
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press('Tab')
      regions.push(
        await page.evaluate(() => {
          const element = document.activeElement
          if (element?.closest('.app-header')) return 'header'
          if (element?.closest('.config-panel')) return 'options'
          if (element?.closest('.right-panel')) return 'status'
          return 'other'
        }),
      )
    }
    const order = regions.filter((region, i) => region !== regions[i - 1])
    expect(order.slice(0, 3)).toEqual(['header', 'options', 'status'])
  })

  it('switches an option with Space and Enter and says whether it is on', async () => {
    await tabTo('[data-option="webdav"]')
    const pill = page.locator('[data-option="webdav"]')
    expect(await pill.getAttribute('role')).toBe('switch')
    expect(await pill.getAttribute('aria-checked')).toBe('false')
    await page.keyboard.press('Space')
    expect(await pill.getAttribute('aria-checked')).toBe('true')
    // The focus ring is drawn for the keyboard.
    expect(await pill.evaluate((el) => getComputedStyle(el).boxShadow)).not.toBe('none')
    await page.keyboard.press('Enter')
    expect(await pill.getAttribute('aria-checked')).toBe('false')
    // Its hint is shown for the keyboard as for the mouse.
    expect(await page.locator('.feature-hint').innerText()).toBe('Enable WebDAV protocol for remote file management')
    expect(await pointerEvents()).toBe(0)
  })

  it('opens Settings from the menu and closes it with Escape', async () => {
    await tabTo('.menu-btn')
    await page.keyboard.press('Enter')
    await page.locator('.n-dropdown-option').first().waitFor()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    const dialog = page.locator('.settings-modal')
    await dialog.waitFor()
    expect(await dialog.getAttribute('role')).toBe('dialog')
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    expect(await pointerEvents()).toBe(0)
  })
})

describe('toasts', () => {
  it('are spoken through a live region', async () => {
    page = (await openWithoutMouse(machine({ load_config: { value: { ...STORED_CONFIG, path: '' } } }))).page
    await tabTo('.btn-start')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('[role="alert"]').innerText()).toBe('Please select a folder path first')
  })
})
