// The running card's addresses: the recommended one first and large, its QR code always in view and big
// enough for a phone, the rest labelled, virtual ones folded, keyboard focus and the full-screen code.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { ARTIFACTS, machine, open, RUNNING, useBrowser } from './harness'

useBrowser()

// Each case opens the page, starts, and scrolls to every address: more than the default limit on a busy machine.
const SLOW = 90_000

const entry = (url: string, iface: string, kind: string, recommended = false, defaultRoute = false) => ({
  url,
  interface: iface,
  kind,
  default_route: defaultRoute,
  recommended,
})

const LISTS = {
  1: [entry('http://192.168.1.20:8080', 'wlan0', 'wifi', true, true)],
  3: [
    entry('http://192.168.1.20:8080', 'wlan0', 'wifi', true, true),
    entry('http://[2001:db8:4f2a:91c0:1c2a:3bff:fe4d:5e6f]:8080', 'wlan0', 'wifi', false, true),
    entry('http://172.17.0.1:8080', 'docker0', 'virtual'),
  ],
  8: [
    entry('http://10.8.0.2:8080', 'wg0', 'vpn', true, true),
    entry('http://192.168.1.20:8080', 'enp3s0', 'ethernet'),
    entry('http://10.0.0.5:8080', 'wlp2s0', 'wifi'),
    entry('http://[2001:db8:4f2a:91c0:1c2a:3bff:fe4d:5e6f]:8080', 'enp3s0', 'ethernet'),
    entry('http://desk-7.local:8080/', '', 'mdns'),
    entry('http://172.17.0.1:8080', 'docker0', 'virtual'),
    entry('http://192.168.122.1:8080', 'virbr0', 'virtual'),
    entry('http://172.18.0.1:8080', 'br-3f2a9c1d7e6b', 'virtual'),
  ],
} as const

async function startWith(list: readonly ReturnType<typeof entry>[], viewport = { width: 1100, height: 700 }) {
  const urls = list.filter((a) => a.kind !== 'mdns').map((a) => a.url)
  const opened = await open(
    machine({
      start_server: { value: { ...RUNNING, url: urls[0], urls } },
      list_share_addresses: { value: list },
    }),
    { viewport },
  )
  await opened.page.click('.btn-start')
  await opened.page.locator('.qr-img').waitFor()
  return opened
}

// Whole inside the viewport and not clipped by any scrolling box around it.
async function fullyInView(page: Page, selector: string) {
  return page.locator(selector).evaluate((el) => {
    const box = el.getBoundingClientRect()
    for (let node = el.parentElement; node; node = node.parentElement) {
      const clip = node.getBoundingClientRect()
      const style = getComputedStyle(node)
      if (style.overflow === 'visible' && style.overflowY === 'visible' && style.overflowX === 'visible') continue
      if (box.top < clip.top - 0.5 || box.bottom > clip.bottom + 0.5) return false
      if (box.left < clip.left - 0.5 || box.right > clip.right + 0.5) return false
    }
    return box.bottom <= window.innerHeight && box.right <= window.innerWidth && box.width > 0
  })
}

describe('the running card', () => {
  const sizes = [
    { width: 800, height: 600 },
    { width: 1920, height: 1080 },
  ]
  describe.each(sizes)('at $width x $height', (viewport) => {
    it.each([1, 3, 8] as const)('with %i addresses shows every URL whole and the QR code in view', async (count) => {
      const list = LISTS[count]
      const { page } = await startWith(list, viewport)
      const folded = list.filter((a) => a.kind === 'virtual' || a.kind === 'loopback').length
      if (folded > 0) {
        expect(await page.locator('.other-addresses summary').innerText()).toBe(`Other addresses (${folded})`)
        await page.click('.other-addresses summary')
      }
      expect(await page.locator('.url-link').allInnerTexts()).toEqual(list.map((a) => a.url))
      expect(await page.locator('.url-item.recommended .url-link').innerText()).toBe(list[0].url)

      await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 6000 })
      await page.screenshot({ path: `${ARTIFACTS}status-card-${count}-${viewport.width}x${viewport.height}.png` })
      const qr = await page.locator('.qr-img').boundingBox()
      expect(qr!.width).toBeGreaterThanOrEqual(200)
      expect(await fullyInView(page, '.qr-img'), JSON.stringify(qr)).toBe(true)

      // Scrolled to each address in turn, none is cut at either side.
      for (const link of await page.locator('.url-link').all()) {
        await link.scrollIntoViewIfNeeded()
        expect(await link.evaluate((el) => el.scrollWidth <= el.clientWidth + 1)).toBe(true)
        expect(await fullyInView(page, `.url-link[href="${await link.getAttribute('href')}"]`)).toBe(true)
      }
    }, SLOW)
  })

  it('grows the code with the window', async () => {
    const small = await startWith(LISTS[1], { width: 800, height: 600 })
    const large = await startWith(LISTS[1], { width: 1920, height: 1080 })
    const sizeOf = async (page: Page) => (await page.locator('.qr-img').boundingBox())!.width
    expect(await sizeOf(large.page)).toBeGreaterThan((await sizeOf(small.page)) + 100)
  }, SLOW)

  it('labels each address with its kind and interface', async () => {
    const { page } = await startWith(LISTS[8])
    await page.click('.other-addresses summary')
    expect(await page.locator('.url-label').allInnerTexts()).toEqual([
      'VPN · wg0',
      'Ethernet · enp3s0',
      'Wi-Fi · wlp2s0',
      'Ethernet · enp3s0',
      'Local name',
      'Virtual · docker0',
      'Virtual · virbr0',
      'Virtual · br-3f2a9c1d7e6b',
    ])
  })

  it('shows the code of the address that has keyboard focus, and keeps it after', async () => {
    const { page } = await startWith(LISTS[3])
    const alt = () => page.locator('.qr-img').getAttribute('alt')
    expect(await alt()).toBe(`QR ${LISTS[3][0].url}`)
    await page.locator('.url-link').nth(0).focus()
    await page.keyboard.press('Tab') // past the copy button
    await page.keyboard.press('Tab')
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(LISTS[3][1].url)
    expect(await alt()).toBe(`QR ${LISTS[3][1].url}`)
    await page.locator('.url-link').nth(1).blur()
    expect(await alt()).toBe(`QR ${LISTS[3][1].url}`)
  })

  it("brings up the code the tray's Show QR code asked for when that opened the page", async () => {
    const { page } = await open(
      machine({
        get_server_status: { value: RUNNING },
        'shell:launch_notices': { value: [{ event: 'tray-show-qr', payload: RUNNING.urls[1] }] },
      }),
    )
    await page.locator('.qr-img').waitFor()
    await expect.poll(() => page.locator('.qr-img').getAttribute('alt')).toBe(`QR ${RUNNING.urls[1]}`)
  })

  it('opens the code full screen and closes it with Escape', async () => {
    const { page } = await startWith(LISTS[3], { width: 1920, height: 1080 })
    await page.hover('.url-item >> nth=1')
    // On its way to the code the pointer leaves the row; the code stays that row's.
    await page.click('.qr-display')
    const view = page.locator('.qr-fullscreen')
    await view.waitFor()
    expect(await view.locator('.qr-fullscreen-url').innerText()).toBe(LISTS[3][1].url)
    const box = (await view.locator('img').boundingBox())!
    expect(box.height).toBeGreaterThanOrEqual(0.8 * 1080 - 1)
    await page.screenshot({ path: `${ARTIFACTS}status-card-fullscreen.png` })
    await page.keyboard.press('Escape')
    await expect.poll(() => view.count()).toBe(0)
  })

  it('warns when only this computer can open the share', async () => {
    const { page } = await startWith([entry('http://127.0.0.1:8080', 'lo', 'loopback', true)])
    expect(await page.locator('.loopback-warning').innerText()).toBe('Only this computer can open this address')
    expect(await page.locator('.url-link').allInnerTexts()).toEqual(['http://127.0.0.1:8080'])
  })

  it('shows no warning when another computer can open it', async () => {
    const { page } = await startWith(LISTS[3])
    expect(await page.locator('.loopback-warning').count()).toBe(0)
  })

  describe('with firewalld holding the port closed and a local name announced', () => {
    const FIREWALLD = { name: 'firewalld', port: 8080, command: 'sudo firewall-cmd --zone=home --add-port=8080/tcp' }
    const NAMED = [...LISTS[3].slice(0, 2), entry('http://desk-7.local:8080/', '', 'mdns'), LISTS[3][2]]
    const REFUSED = '未获授权，防火墙规则未添加；也可在终端运行：sudo firewall-cmd --zone=home --add-port=8080/tcp'
    const TEXTS = {
      'en-US': {
        hint: 'firewalld may stop phones from connecting. To let them in, run: sudo firewall-cmd --zone=home --add-port=8080/tcp',
        label: 'Local name',
        refused: 'The firewall was not changed: Not authorised, the firewall rule was not added; you can also run in a terminal: sudo firewall-cmd --zone=home --add-port=8080/tcp',
      },
      'zh-CN': {
        hint: 'firewalld 防火墙可能阻止手机连接，放行请运行：sudo firewall-cmd --zone=home --add-port=8080/tcp',
        label: '局域网名称',
        refused: `防火墙未更改：${REFUSED}`,
      },
    } as const

    it.each([
      { width: 800, height: 600, locale: 'en-US', dark: false },
      { width: 800, height: 600, locale: 'zh-CN', dark: true },
      { width: 1920, height: 1080, locale: 'en-US', dark: true },
      { width: 1920, height: 1080, locale: 'zh-CN', dark: false },
    ] as const)('at $width x $height in $locale (dark $dark) the hint, its button and the name show whole', async (c) => {
      const urls = NAMED.filter((a) => a.kind !== 'mdns').map((a) => a.url)
      const { page, fake } = await open(
        machine({
          start_server: { value: { ...RUNNING, urls } },
          list_share_addresses: { value: NAMED },
          check_share_addresses: { value: { addresses: [], firewall: FIREWALLD } },
          allow_through_firewall: { error: REFUSED },
        }),
        { viewport: { width: c.width, height: c.height }, locale: c.locale },
      )
      if (c.dark) await page.click('.theme-toggle-btn')
      await page.click('.btn-start')
      await page.locator('.firewall-hint').waitFor()
      await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 8000 })
      await page.screenshot({ path: `${ARTIFACTS}firewalld-name-${c.width}x${c.height}-${c.locale}-${c.dark ? 'dark' : 'light'}.png` })

      expect(await page.locator('.firewall-text').innerText()).toBe(TEXTS[c.locale].hint)
      // Under the recommended address, so even a small window shows it without scrolling.
      expect(await fullyInView(page, '.firewall-allow')).toBe(true)
      // The name is an address a phone may open: listed with the others, not under the fold.
      const name = page.locator('.url-item:not(.other-addresses .url-item)', { hasText: 'desk-7.local' })
      expect(await name.locator('.url-label').innerText()).toBe(TEXTS[c.locale].label)
      for (const selector of ['.firewall-allow', '.url-link[href="http://desk-7.local:8080/"]']) {
        await page.locator(selector).scrollIntoViewIfNeeded()
        expect(await fullyInView(page, selector), selector).toBe(true)
        expect(await page.locator(selector).evaluate((el) => el.scrollWidth <= el.clientWidth + 1), selector).toBe(true)
      }

      await page.click('.firewall-allow')
      await page.locator('.n-message', { hasText: TEXTS[c.locale].refused }).waitFor()
      expect(await fake.calls('allow_through_firewall')).toHaveLength(1)
      // Refused, the hint stays for another try.
      expect(await page.locator('.firewall-hint').isVisible()).toBe(true)
    }, SLOW)
  })
})
