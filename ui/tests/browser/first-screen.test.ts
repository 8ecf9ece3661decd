// The window paints the build's copy of the first screen before the page's script has loaded: the one the page will
// draw, in its theme and language, so nothing changes on screen when the script takes over. The window is asked
// for once: asked again, it would reopen after a close in between.
import { readFileSync } from 'node:fs'
import type { Page, Route } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import contract from '../../src/contract.json'
import { DIST, open, useBrowser } from './harness'

useBrowser()

const entry = readFileSync(`${DIST}index.html`, 'utf8').match(/data-main="\.\/(assets\/[^"]+\.js)"/)?.[1]

// Every call held: the screen the page draws before the program has answered anything.
const unanswered = {
  answers: Object.fromEntries(
    [...Object.keys(contract.commands), ...Object.keys(contract.services)].map((name) => [name, { hold: true }]),
  ),
}

const still = (page: Page) => page.screenshot({ animations: 'disabled', caret: 'hide' })

const cases = [
  { desktop: 'light', locale: 'en-US', stored: null, dark: false, title: 'Service Not Running' },
  { desktop: 'dark', locale: 'en-US', stored: null, dark: true, title: 'Service Not Running' },
  { desktop: 'dark', locale: 'zh-CN', stored: 'light', dark: false, title: '服务未运行' },
  { desktop: 'light', locale: 'zh-CN', stored: 'dark', dark: true, title: '服务未运行' },
] as const

describe('the first screen', () => {
  it.each(cases)(
    'paints before the script, as the page draws it: $desktop desktop, $locale, stored theme $stored',
    async ({ desktop, locale, stored, dark, title }) => {
      expect(entry).toBeDefined()
      let held: Route | undefined
      const { page, fake } = await open(unanswered, {
        locale,
        colorScheme: desktop,
        waitForStartUp: false,
        waitUntil: 'domcontentloaded',
        beforeLoad: async (context) => {
          if (stored) await context.addInitScript((theme) => localStorage.setItem('theme', theme), stored)
          await context.route(`**/${entry}`, (route) => {
            held = route
          })
        },
      })
      await expect.poll(() => held !== undefined).toBe(true)
      expect(await page.locator('.status-card.idle .idle-state p:first-child').innerText()).toBe(title)
      expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(dark)
      expect(await page.locator('script[type="text/x-first-screen"]').count()).toBe(0)
      expect(await fake.calls('show_window_command')).toHaveLength(1)
      const copy = await still(page)

      await held!.continue()
      await page.locator('#app[data-v-app] .log-box').waitFor()
      expect((await still(page)).equals(copy), 'the live screen differs from the copy').toBe(true)
      expect(await fake.calls('show_window_command')).toHaveLength(1)
    },
  )
})
