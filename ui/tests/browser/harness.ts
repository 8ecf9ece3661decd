// Drives the built page in Debian's Chromium against the fake bridge, served on loopback
// under the program's policy. One browser per test file, one fresh context per page.
import { existsSync, mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, expect } from 'vitest'
import { launchChromium } from '../../testing/chromium.js'
import contract from '../../src/contract.json'
import { installFakeHost, type FakeAnswer, type FakeCall, type FakeScenario } from '../../testing/fake-host.js'
import { startStaticServer } from '../../testing/serve-dist.js'

export const DIST = fileURLToPath(new URL('../../dist/', import.meta.url))
export const ARTIFACTS = fileURLToPath(new URL('../../../artifacts/page/', import.meta.url))

export const QR_IMAGE =
  'data:image/svg+xml;base64,' +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29" shape-rendering="crispEdges">' +
      '<rect width="29" height="29" fill="#fff"/><path fill="#000" d="M2 2h7v7H2zM20 2h7v7h-7zM2 20h7v7H2z' +
      'M11 3h2v2h-2zM14 5h3v2h-3zM12 9h2v3h-2zM16 10h3v2h-3zM10 14h4v2h-4zM17 15h2v4h-2zM21 12h3v2h-3z' +
      'M12 18h3v3h-3zM20 20h3v3h-3zM24 17h2v2h-2zM16 23h2v3h-2zM23 24h3v2h-3zM11 24h3v2h-3z"/>' +
      '<path fill="#fff" d="M3 3h5v5H3zM21 3h5v5h-5zM3 21h5v5H3z"/><path fill="#000" d="M4 4h3v3H4zM22 4h3v3h-3zM4 22h3v3H4z"/></svg>',
  ).toString('base64')

export const RUNNING = {
  running: true,
  pid: 4242,
  url: 'http://192.168.1.20:8080',
  urls: ['http://192.168.1.20:8080', 'http://[2001:db8::20]:8080'],
  port: 8080,
}

export const LABELLED = [
  { url: RUNNING.urls[0], interface: 'wlan0', kind: 'wifi', default_route: true, recommended: true },
  { url: RUNNING.urls[1], interface: 'wlan0', kind: 'wifi', default_route: true, recommended: false },
]

export const STORED_CONFIG = {
  path: '/home/ada/Shared',
  port: 8080,
  interfaces: '0.0.0.0',
  auth_username: null,
  auth_password: null,
  upload: true,
  mkdir: false,
  color_scheme: 'squirrel',
  title: 'tarvel',
  compress: '',
  hidden: false,
  random_route: false,
  readme: true,
  download: false,
  webdav: false,
  github_proxy: 'https://gh-mirror.invalid/',
}

// A machine with the engine installed and a folder already chosen.
export function machine(answers: Record<string, FakeAnswer | FakeAnswer[]> = {}): FakeScenario {
  return {
    answers: {
      show_window_command: { value: null },
      'shell:app_version': { value: '0.8.0' },
      get_build_features: { value: { engine_download: true, self_update: true } },
      get_engine_status: { value: { exists: true, version: 'tarvel 0.5.1', path: '/home/ada/.local/share/tarvel-gui/bin/tarvel' } },
      load_config: { value: STORED_CONFIG },
      save_config: { value: null },
      start_server: { value: RUNNING },
      stop_server: { value: null },
      get_server_status: { value: { running: false, pid: null, url: null, urls: [], port: null } },
      find_free_port: { value: 8080 },
      generate_qr: { value: { data: QR_IMAGE } },
      list_share_addresses: { value: LABELLED },
      check_share_addresses: { value: { addresses: [], firewall: null } },
      allow_through_firewall: { value: null },
      'shell:open_url': { value: null },
      'shell:open_folder': { value: null },
      list_share_arrivals: { value: { total: 0, entries: [] } },
      get_share_login: { value: null },
      'shell:open_received': { value: null },
      'shell:show_received': { value: null },
      'shell:pick_folder': { value: '/home/ada/Pictures' },
      'shell:relaunch': { value: null },
      get_updater_config: {
        value: { endpoints: ['https://github.com/oakmere/tarvel-gui/releases/latest/download/latest.json'], proxy: null },
      },
      get_install_dir: { value: '/opt/tarvel-gui' },
      ...answers,
    },
  }
}

// The page's view of the fake bridge, from the test's side.
export class FakeDriver {
  constructor(private readonly page: Page) {}

  calls(name?: string): Promise<FakeCall[]> {
    return this.page.evaluate(
      (n) => (window as unknown as { __fake: { calls: FakeCall[] } }).__fake.calls.filter((c) => !n || c.name === n),
      name,
    )
  }

  emit(event: string, payload?: unknown) {
    return this.page.evaluate(
      ([e, p]) => (window as unknown as { __fake: { emit(e: string, p: unknown): void } }).__fake.emit(e as string, p),
      [event, payload] as const,
    )
  }

  release(name: string, outcome: { value?: unknown } | { error: unknown }) {
    return this.page.evaluate(
      ([n, o]) => (window as unknown as { __fake: { release(n: string, o: unknown): void } }).__fake.release(n as string, o),
      [name, outcome] as const,
    )
  }

  heldCount(name: string) {
    return this.page.evaluate(
      (n) => (window as unknown as { __fake: { heldCount(n: string): number } }).__fake.heldCount(n),
      name,
    )
  }
}

export interface Opened {
  page: Page
  context: BrowserContext
  fake: FakeDriver
}

export interface OpenOptions {
  locale?: string
  colorScheme?: 'light' | 'dark'
  clock?: boolean
  waitForStartUp?: boolean
  // 'load' waits for every script the page inserts before it loads, the entry too
  waitUntil?: 'load' | 'domcontentloaded'
  viewport?: { width: number; height: number }
  // Runs on the fresh context before the page is loaded (to route its requests, say).
  beforeLoad?: (context: BrowserContext) => Promise<void>
}

let browser: Browser | undefined
let server: { url: string; close: () => Promise<void> } | undefined
const contexts: BrowserContext[] = []
const problems: string[] = []

// The page has finished its start-up once its last subscription is in place.
export async function startedUp(page: Page) {
  await page.waitForFunction(() => {
    const fake = (window as unknown as { __fake?: { listenerCount(e: string): number } }).__fake
    return fake !== undefined && fake.listenerCount('server-stopped') === 1
  })
}

export async function open(scenario: FakeScenario = machine(), options: OpenOptions = {}): Promise<Opened> {
  const context = await browser!.newContext({
    viewport: options.viewport ?? { width: 1100, height: 700 },
    locale: options.locale ?? 'en-US',
    colorScheme: options.colorScheme ?? 'light',
    permissions: ['clipboard-read', 'clipboard-write'],
  })
  contexts.push(context)
  const page = await context.newPage()
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(`policy: ${message.text()}`)
  })
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`Refused to ${event.violatedDirective}: ${event.blockedURI}`)
    })
  })
  await page.addInitScript(installFakeHost, { ...scenario, contract })
  if (options.clock) await page.clock.install()
  await options.beforeLoad?.(context)
  await page.goto(server!.url, { waitUntil: options.waitUntil ?? 'load' })
  if (options.waitForStartUp !== false) await startedUp(page)
  // The installed clock still follows real time; from here on only the test moves it.
  if (options.clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000)
  return { page, context, fake: new FakeDriver(page) }
}

export function useBrowser() {
  beforeAll(async () => {
    if (!existsSync(`${DIST}index.html`)) throw new Error('build the page first: npm run build')
    mkdirSync(ARTIFACTS, { recursive: true })
    server = await startStaticServer(DIST)
    browser = await launchChromium()
  })

  afterEach(async () => {
    for (const context of contexts.splice(0)) await context.close()
    const seen = problems.splice(0)
    expect(seen, 'the page ran into errors or policy refusals').toEqual([])
  })

  afterAll(async () => {
    await browser?.close()
    await server?.close()
  })
}

// Toasts of the kit, newest last.
export async function toasts(page: Page): Promise<string[]> {
  return page.locator('.n-message__content').allTextContents()
}

export async function logLines(page: Page): Promise<string[]> {
  return page.locator('.log-line').allInnerTexts()
}
