// The share's login on the page: a username the engine could not split, the password that the process table
// shows while sharing, a generated one, and a start that a stop cut short.
import { describe, expect, it } from 'vitest'
import { logLines, machine, open, STORED_CONFIG, toasts, useBrowser } from './harness'

useBrowser()

const LANGUAGES = [
  {
    locale: 'en-US',
    colon: 'The username cannot contain a colon (:)',
    readable: 'Other users of this computer can see this password while sharing',
    generate: 'Generate',
    generated: 'New password, copied; shown only this once: ',
    cancelled: 'The start was cancelled by Stop',
  },
  {
    locale: 'zh-CN',
    colon: '用户名不能包含冒号 (:)',
    readable: '共享期间，本机的其他用户可以看到此密码',
    generate: '生成',
    generated: '新密码已复制，仅显示这一次：',
    cancelled: '启动已被停止操作取消',
  },
]

describe.each(LANGUAGES)('in $locale', (language) => {
  it('refuses a username with a colon in the form and at Start, also one that was stored', async () => {
    const stored = { ...STORED_CONFIG, auth_username: 'ad:min', auth_password: 'secret' }
    const { page, fake } = await open(machine({ load_config: { value: stored } }), { locale: language.locale })
    await expect.poll(() => page.locator('.username-input input').inputValue()).toBe('ad:min')
    expect(await page.locator('.username-note').innerText()).toBe(language.colon)
    expect(await page.locator('.username-input input').getAttribute('aria-invalid')).toBe('true')
    await page.click('.btn-start')
    await expect.poll(() => toasts(page)).toContain(language.colon)
    expect(await fake.calls('start_server')).toEqual([])

    await page.fill('.username-input input', 'admin')
    expect(await page.locator('.username-note').count()).toBe(0)
    await page.click('.btn-start')
    await expect.poll(() => fake.calls('start_server')).toHaveLength(1)
  })

  it('says beside the password that other users can read it while sharing, and generates one', async () => {
    const { page } = await open(machine(), { locale: language.locale })
    await page.fill('.username-input input', 'ann')
    await page.click('.generate-password')
    expect(await page.locator('.generate-password').innerText()).toBe(language.generate)
    const password = await page.locator('.password-input input').inputValue()
    expect(password).toMatch(/^[a-km-np-zA-HJ-NP-Z2-9]{20}$/)
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(password)
    expect(await page.locator('.generated-password').innerText()).toBe(language.generated + password)
    expect(await page.locator('.password-readable').count()).toBe(0)

    await page.click('.btn-start')
    await expect.poll(() => page.locator('.password-readable').count()).toBe(1)
    expect(await page.locator('.password-readable').innerText()).toBe(language.readable)
    await page.click('.btn-stop')
    await expect.poll(() => page.locator('.password-readable').count()).toBe(0)
  })

  it('logs once that a stop cancelled the start', async () => {
    const { page } = await open(machine({ start_server: { error: '启动已被停止操作取消' } }), {
      locale: language.locale,
    })
    await page.click('.btn-start')
    await expect.poll(() => toasts(page)).toContain(language.cancelled)
    const lines = await logLines(page)
    expect(lines.filter((line) => line.includes(language.cancelled))).toHaveLength(1)
    expect(lines.join('\n')).not.toMatch(/tarvel (failed|启动失败)/)
  })
})
