// What a person who does not use a mouse, or does not see well, meets on the page: the WCAG
// rule engine over every view in both themes and both languages.
import AxeBuilder from '@axe-core/playwright'
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, machine, open, useBrowser } from './harness'

useBrowser()

type View = 'idle' | 'running' | 'settings' | 'about'

async function show(page: Page, view: View, locale: string) {
  const english = locale === 'en-US'
  if (view === 'running') {
    await page.click('.btn-start')
    await page.locator('.url-item').first().hover()
    await page.locator('.qr-img').waitFor()
    await page.locator('.received-item').first().waitFor()
  }
  if (view === 'settings' || view === 'about') {
    await page.click('.menu-btn')
    const entry = view === 'settings' ? (english ? 'Settings' : '设置') : english ? 'About' : '关于软件'
    await page.click(`.n-dropdown-option:has-text("${entry}")`)
    await page.locator(view === 'settings' ? '.settings-modal' : '.about-content-modern').waitFor()
  }
  // Let the kit's enter animations and the theme's colour transitions finish: axe reads the
  // colours as drawn.
  await page.waitForTimeout(500)
}

async function closeDialog(page: Page) {
  await page.keyboard.press('Escape')
  await page.locator('[role="dialog"]').waitFor({ state: 'detached' })
}

async function seriousProblems(page: Page) {
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze()
  expect(results.passes.some((rule) => rule.id === 'color-contrast')).toBe(true)
  return results.violations
    .filter((rule) => rule.impact === 'serious' || rule.impact === 'critical')
    .flatMap((rule) =>
      rule.nodes.map((node) => `${rule.id} ${node.target.join(' ')}: ${node.any[0]?.message ?? node.failureSummary}`),
    )
}

describe('the WCAG rules', () => {
  const cases = ['en-US', 'zh-CN'].flatMap((locale) => [false, true].map((dark) => [locale, dark] as const))

  // One page per language and theme, walked through its views: idle, settings, about, running.
  it.each(cases)(
    'find nothing serious in %s, dark %s',
    async (locale, dark) => {
      // The running card with everything it can show: a login and received files, some folded.
      const entries = Array.from({ length: 7 }, (_, i) => ({ path: `photos/p${i}.jpg`, size: 1000 * i, time: 1e12 }))
      const { page } = await open(
        machine({ list_share_arrivals: { value: { total: 7, entries } }, get_share_login: { value: 'ann' } }),
        { locale },
      )
      if (dark) await page.click('.theme-toggle-btn')
      const found: Record<string, string[]> = {}
      for (const view of ['idle', 'settings', 'about', 'running'] as const) {
        await show(page, view, locale)
        found[view] = await seriousProblems(page)
        if (view === 'settings' || view === 'about') await closeDialog(page)
      }
      expect(found).toEqual({ idle: [], settings: [], about: [], running: [] })
    },
    240_000,
  )

  it.each(cases)('find nothing serious in the next steps of a failed download in %s, dark %s', async (locale, dark) => {
    const { page } = await open(
      machine({
        get_engine_status: { value: { exists: false, version: null, path: '/home/ada/.local/share/tarvel-gui/bin/tarvel' } },
        download_engine: { error: 'PROXY_NOT_CONFIGURED:找不到服务器 api.github.com（域名无法解析）' },
      }),
      { locale },
    )
    if (dark) await page.click('.theme-toggle-btn')
    await page.click('.engine-btn')
    await page.locator('.engine-help').waitFor()
    await page.waitForTimeout(500)
    await page.screenshot({ path: `${ARTIFACTS}engine-help-${locale}-${dark ? 'dark' : 'light'}.png` })
    expect(await seriousProblems(page)).toEqual([])
  })
})
