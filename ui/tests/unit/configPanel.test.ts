// @vitest-environment happy-dom
import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import ConfigPanel from '../../src/components/ConfigPanel.vue'
import { createPageI18n } from '../../src/i18n'
import { defaultConfig } from '../../src/stores/configStore'

function mountPanel(overrides: Record<string, unknown> = {}, props: Record<string, unknown> = {}) {
  const config = reactive({ ...defaultConfig(), ...overrides })
  const wrapper = mount(ConfigPanel, {
    props: { config, hoveredFeature: '', 'onUpdate-config': (change: object) => Object.assign(config, change), ...props },
    global: { plugins: [createPageI18n('en')] },
    attachTo: document.body,
  })
  return { config, wrapper }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('port field', () => {
  async function type(wrapper: ReturnType<typeof mountPanel>['wrapper'], text: string) {
    const input = wrapper.find('.port-input input')
    await input.trigger('focus')
    ;(input.element as HTMLInputElement).value = text
    await input.trigger('input')
    return input
  }

  it.each([
    { typed: '9000', whileTyping: 9000, afterBlur: 9000 },
    { typed: '70000', whileTyping: 8080, afterBlur: 65535 },
    { typed: '0', whileTyping: 8080, afterBlur: 1 },
    { typed: '', whileTyping: 8080, afterBlur: 8080 },
    { typed: '80.5', whileTyping: 8080, afterBlur: 8080 },
  ])('typing $typed', async ({ typed, whileTyping, afterBlur }) => {
    const { config, wrapper } = mountPanel()
    const input = await type(wrapper, typed)
    expect(config.port).toBe(whileTyping)
    await input.trigger('blur')
    await nextTick()
    expect(config.port).toBe(afterBlur)
    expect((input.element as HTMLInputElement).value).toBe(String(afterBlur))
  })

  it('steps by one within the limits', async () => {
    const { config, wrapper } = mountPanel({ port: 65535 })
    const [minus, add] = wrapper.findAll('.port-input button')
    expect(add?.attributes('disabled')).toBeDefined()
    await minus!.trigger('click')
    expect(config.port).toBe(65534)
    await add!.trigger('click')
    expect(config.port).toBe(65535)
  })
})

describe('pills and hints', () => {
  it('shows Create Directory only while Upload is on', async () => {
    const { config, wrapper } = mountPanel()
    expect(wrapper.find('[data-option="mkdir"]').exists()).toBe(false)
    await wrapper.find('[data-option="upload"]').trigger('click')
    expect(config.upload).toBe(true)
    const mkdir = wrapper.find('[data-option="mkdir"]')
    await mkdir.trigger('click')
    expect(config.mkdir).toBe(true)
    expect(mkdir.classes()).toContain('active')
  })

  it.each([
    ['webdav', 'webdav'],
    ['random_route', 'random_route'],
    ['upload', null],
  ])('hovering %s reports %j', async (option, reported) => {
    const { wrapper } = mountPanel({ upload: true })
    const pill = wrapper.find(`[data-option="${option}"]`)
    await pill.trigger('mouseenter')
    await pill.trigger('mouseleave')
    const events = wrapper.emitted('update:hovered-feature') ?? []
    expect(events).toEqual(reported ? [[reported], ['']] : [])
  })

  it.each([
    ['webdav', 'Enable WebDAV protocol for remote file management'],
    ['hidden', 'Show files and folders starting with .'],
    ['', ''],
    ['upload', ''],
  ])('hint line for %j', async (feature, text) => {
    const { wrapper } = mountPanel()
    await wrapper.setProps({ hoveredFeature: feature })
    expect(wrapper.find('.feature-hint').text()).toBe(text)
  })

  it('keeps an unknown interface shown as itself', () => {
    const { config, wrapper } = mountPanel({ interfaces: '192.168.1.20' })
    expect(wrapper.find('.interface-select').text()).toContain('192.168.1.20')
    expect(config.interfaces).toBe('192.168.1.20')
  })

  it('does not let the share path be typed in: the field and its button open the picker', async () => {
    const { config, wrapper } = mountPanel()
    expect(wrapper.find('.path-row input').exists()).toBe(false)
    expect(wrapper.find('.path-input').text()).toBe('Choose folder…')
    expect(wrapper.find('.open-folder-button').exists()).toBe(false)
    await wrapper.find('.path-input').trigger('click')
    await wrapper.find('.path-button').trigger('click')
    expect(wrapper.emitted('select-path')).toHaveLength(2)
    expect(config.path).toBe('')
  })

  it.each([
    ['/home/ada/Shared photos', 'Shared photos'],
    ['/home/ada/Shared/', 'Shared'],
    ['/', '/'],
    ['C:\\Users\\ada\\Shared', 'Shared'],
  ])('shows the folder %s by its name %s, and offers to open it', async (path, name) => {
    const { wrapper } = mountPanel({ path })
    expect(wrapper.find('.path-input').text()).toBe(name)
    await wrapper.find('.open-folder-button').trigger('click')
    expect(wrapper.emitted('open-folder')).toHaveLength(1)
  })

  it('ties every label to its field', () => {
    const { wrapper } = mountPanel({ path: '/srv' })
    const labels = wrapper.findAll('label.form-label')
    expect(labels.filter((label) => label.attributes('for')).length).toBe(labels.length - 2)
    for (const label of labels.filter((l) => l.attributes('for'))) {
      const target = document.getElementById(label.attributes('for')!)
      expect(target, label.text()).not.toBeNull()
      expect(target!.matches('input, button'), label.text()).toBe(true)
    }
    const selects = wrapper.findAll('.n-base-selection-label')
    expect(selects).toHaveLength(2)
    for (const select of selects) {
      const [labelId] = select.attributes('aria-labelledby')!.split(' ')
      expect(document.getElementById(labelId!)?.tagName).toBe('LABEL')
    }
  })
})

describe('login fields', () => {
  it.each([
    { user: 'ad:min', password: '', note: true },
    { user: ':', password: 'x', note: true },
    { user: 'admin', password: 'p:a:ss', note: false },
  ])('a username $user (password $password) shows the colon note: $note', ({ user, password, note }) => {
    const { wrapper } = mountPanel({ auth_username: user, auth_password: password })
    const input = wrapper.find('.username-input input')
    expect(wrapper.find('.username-note').exists()).toBe(note)
    if (!note) return
    expect(wrapper.find('.username-note').text()).toBe('The username cannot contain a colon (:)')
    expect(input.attributes('aria-invalid')).toBe('true')
    expect(document.getElementById(input.attributes('aria-describedby')!)?.textContent?.trim()).toBe(
      'The username cannot contain a colon (:)',
    )
  })

  it.each([
    { sharing: true, readable: true, user: 'ann', password: 'pw', shown: true },
    { sharing: false, readable: true, user: 'ann', password: 'pw', shown: false },
    { sharing: true, readable: false, user: 'ann', password: 'pw', shown: false },
    { sharing: true, readable: true, user: '', password: 'pw', shown: false },
    { sharing: true, readable: true, user: 'ann', password: '', shown: false },
  ])(
    'says other users can read the password only while it is on the command line: $shown',
    ({ sharing, readable, user, password, shown }) => {
      const { wrapper } = mountPanel(
        { auth_username: user, auth_password: password },
        { sharing, commandLineReadable: readable },
      )
      const note = wrapper.find('.password-readable')
      expect(note.exists()).toBe(shown)
      if (shown) expect(note.text()).toBe('Other users of this computer can see this password while sharing')
    },
  )

  it('generates a password, copies it and shows it until the field changes', async () => {
    const copied: string[] = []
    const { config, wrapper } = mountPanel({}, { copyText: async (text: string) => void copied.push(text) })
    await wrapper.find('.generate-password').trigger('click')
    await nextTick()
    const password = config.auth_password
    expect(password).toMatch(/^[a-km-np-zA-HJ-NP-Z2-9]{20}$/)
    expect(copied).toEqual([password])
    expect(wrapper.find('.generated-password').text()).toBe(`New password, copied; shown only this once: ${password}`)

    config.auth_password = `${password}x`
    await nextTick()
    expect(wrapper.find('.generated-password').exists()).toBe(false)
  })

  it('still shows a generated password that could not be copied', async () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { config, wrapper } = mountPanel({}, { copyText: () => Promise.reject(new Error('denied')) })
    await wrapper.find('.generate-password').trigger('click')
    await nextTick()
    quiet.mockRestore()
    expect(wrapper.find('.generated-password').text()).toBe(
      `New password, copy it now; shown only this once: ${config.auth_password}`,
    )
  })
})
