// Theme, language, the two dialogs, and screenshots of the main view for a person to look at.
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, machine, open, startedUp, useBrowser } from './harness'

useBrowser()

const rootVar = (name: string) => `getComputedStyle(document.documentElement).getPropertyValue('${name}').trim()`

describe('theme', () => {
  it('switches every colour at once, keeps the log box, and survives a reload', async () => {
    const { page } = await open()
    expect(await page.evaluate(rootVar('--bg-app'))).toBe('#fafafa')
    const logBox = () => page.locator('.log-box').evaluate((el) => getComputedStyle(el).backgroundColor)
    expect(await logBox()).toBe('rgb(15, 23, 42)')
    await page.click('.theme-toggle-btn')
    expect(await page.evaluate(() => document.documentElement.className)).toBe('dark')
    expect(await page.evaluate(rootVar('--bg-app'))).toBe('#080c14')
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('dark')
    expect(await logBox()).toBe('rgb(15, 23, 42)')
    await page.reload()
    await startedUp(page)
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true)
    await page.click('.theme-toggle-btn')
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('light')
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false)
  })

  it('takes only the exact word "dark" from storage', async () => {
    const { page } = await open()
    await page.evaluate(() => localStorage.setItem('theme', 'Dark'))
    await page.reload()
    await startedUp(page)
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false)
  })
})

describe('fonts', () => {
  // One stack everywhere: the kit's own stack named other faces, so its widgets drew in another face
  // than the text around them, and each face the engine lacks costs a lookup on every load.
  // The desktop's shell names its face as --font-desktop; a browser names none.
  it.each([
    ['in a browser', '', /^system-ui, /],
    ['under the desktop shell', ':root { --font-desktop: "Shell Face", "Sans"; }', /^"Shell Face", Sans, "Noto /],
  ])("draws the kit's widgets in the page's own face %s", async (_, sheet, first) => {
    const { page } = await open()
    if (sheet) await page.addStyleTag({ content: sheet })
    const face = (selector: string) =>
      page.locator(selector).first().evaluate((el) => getComputedStyle(el).fontFamily)
    const body = await page.evaluate(() => getComputedStyle(document.body).fontFamily)
    expect(body).toMatch(first)
    for (const widget of ['.btn-start', '.n-input', '.n-base-selection']) expect(await face(widget)).toBe(body)
  })
})

describe('shadows', () => {
  // The engine draws without the GPU, and a blurred shadow costs it a blur of the whole panel:
  // the log panel's alone took three quarters of the first frame.
  it.each(['light', 'dark'] as const)('leaves the large panels unblurred in the %s theme', async (scheme) => {
    const { page } = await open()
    if (scheme === 'dark') await page.click('.theme-toggle-btn')
    for (const panel of ['.log-card', '.status-card']) {
      const shadow = await page.locator(panel).evaluate((el) => getComputedStyle(el).boxShadow)
      const blurs = [...shadow.matchAll(/\)\s+(-?[\d.]+px)\s+(-?[\d.]+px)\s+([\d.]+px)/g)].map((m) => m[3])
      expect(blurs, `${panel}: ${shadow}`).not.toEqual([])
      expect(blurs, `${panel}: ${shadow}`).toEqual(blurs.map(() => '0px'))
    }
  })
})

describe('language', () => {
  it.each([
    ['zh-TW', '启动', '引擎未安装'],
    ['zh-CN', '启动', '引擎未安装'],
    ['en-GB', 'Start', 'Engine Not Installed'],
    ['fr-FR', 'Start', 'Engine Not Installed'],
  ])('%s reads %s', async (locale, start, tag) => {
    const { page } = await open(machine({ get_engine_status: { value: { exists: false, version: null, path: '/x' } } }), {
      locale,
    })
    expect(await page.locator('.btn-start').innerText()).toBe(start)
    // The mark is an icon, not an emoji that needs its own font.
    expect(await page.locator('.status-tag').innerText()).toBe(tag)
    expect(await page.locator('.status-tag svg').count()).toBe(1)
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en')
  })
})

describe('dialogs', () => {
  const ways = ['Escape', 'backdrop', 'Close button'] as const

  async function openFromMenu(page: import('playwright-core').Page, entry: string) {
    await page.click('.menu-btn')
    await page.click(`.n-dropdown-option:has-text("${entry}")`)
  }

  async function close(page: import('playwright-core').Page, way: (typeof ways)[number], button: string) {
    if (way === 'Escape') await page.keyboard.press('Escape')
    if (way === 'backdrop') await page.mouse.click(8, 690)
    if (way === 'Close button') await page.click(button)
  }

  it.each(ways)('Settings closes on %s', async (way) => {
    const { page } = await open()
    await openFromMenu(page, 'Settings')
    const card = page.locator('.settings-modal')
    await card.waitFor()
    expect(await card.locator('.settings-title').innerText()).toBe('Settings')
    await card.locator('.settings-form').click()
    expect(await card.isVisible()).toBe(true)
    await close(page, way, '.settings-close')
    await card.waitFor({ state: 'detached' })
  })

  it('Settings also closes on its title-bar icon, and saves the prefix typed just before', async () => {
    const { page, fake } = await open()
    await openFromMenu(page, 'Settings')
    await page.fill('.mirror-prefix-input input', 'https://mirror.example.com/')
    await page.click('.settings-modal .settings-close-icon')
    await page.locator('.settings-modal').waitFor({ state: 'detached' })
    await expect
      .poll(async () => (await fake.calls('save_config')).map((c) => (c.args.config as { github_proxy: string }).github_proxy).at(-1), {
        timeout: 3000,
      })
      .toBe('https://mirror.example.com/')
  })

  it.each(ways)('About closes on %s', async (way) => {
    const { page } = await open()
    await openFromMenu(page, 'About')
    const about = page.locator('.about-content-modern')
    await about.waitFor()
    await about.locator('.about-desc').click()
    expect(await about.isVisible()).toBe(true)
    await close(page, way, '.about-close')
    await about.waitFor({ state: 'detached' })
  })

  it('About shows the version and opens both pages', async () => {
    const { page, fake } = await open()
    await openFromMenu(page, 'About')
    expect(await page.locator('.about-version').innerText()).toBe('v0.8.0')
    expect(await page.locator('.about-based').innerText()).toBe('Built with WebKitGTK and oakmere/tarvel')
    await page.click('.about-name-modern')
    await page.click('.about-link')
    expect((await fake.calls('shell:open_url')).map((c) => c.args.url)).toEqual([
      'https://github.com/oakmere/tarvel-gui',
      'https://github.com/oakmere/tarvel',
    ])
  })

  it('About without a reported version says so', async () => {
    const { page } = await open(machine({ 'shell:app_version': { error: 'unavailable' } }), { locale: 'zh-CN' })
    await openFromMenu(page, '关于软件')
    expect(await page.locator('.about-version').innerText()).toBe('未知版本')
  })
})

describe('context menu', () => {
  it('is suppressed everywhere', async () => {
    const { page } = await open()
    const prevented = await page.evaluate(() =>
      ['.log-box', '.config-panel', '.app-header'].map((selector) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
        document.querySelector(selector)!.dispatchEvent(event)
        return event.defaultPrevented
      }),
    )
    expect(prevented).toEqual([true, true, true])
  })
})

describe('screenshots', () => {
  it.each([
    ['en-US', false, 'About'],
    ['zh-CN', true, '设置'],
  ])('of the dialogs in %s, dark %s', async (locale, dark, entry) => {
    const { page } = await open(machine(), { locale })
    if (dark) await page.click('.theme-toggle-btn')
    await page.click('.menu-btn')
    await page.click(`.n-dropdown-option:has-text("${entry}")`)
    await page.locator('.n-modal').waitFor()
    await page.waitForTimeout(500)
    await page.screenshot({ path: `${ARTIFACTS}dialog-${entry === 'About' ? 'about' : 'settings'}-${locale}-${dark ? 'dark' : 'light'}.png` })
  })

  it.each([
    ['en-US', false],
    ['en-US', true],
    ['zh-CN', false],
    ['zh-CN', true],
  ])('of %s, dark %s, idle and running', async (locale, dark) => {
    const { page } = await open(machine(), { locale })
    if (dark) await page.click('.theme-toggle-btn')
    const name = `${locale}-${dark ? 'dark' : 'light'}`
    await page.waitForTimeout(400)
    await page.screenshot({ path: `${ARTIFACTS}main-idle-${name}.png` })
    await page.click('.btn-start')
    await page.locator('.url-item').first().hover()
    await page.locator('.qr-img').waitFor()
    await page.mouse.move(600, 690)
    await page.locator('.url-item').first().hover()
    // Let the toasts fade out so the view shows what stays.
    await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 6000 })
    await page.waitForTimeout(400)
    await page.screenshot({ path: `${ARTIFACTS}main-running-${name}.png` })
  })
})
