// Shared pieces of the unit tests: the real catalogues, the fake bridge and a toast recorder.
import { createHost } from '../../src/bridge'
import { createPageI18n, translatorOf, type Locale } from '../../src/i18n'
import type { ConfirmOptions, Confirmer, Notifier, ToastAction } from '../../src/lib/notifier'
import contract from '../../src/contract.json'
import { installFakeHost, type FakeScenario } from '../../testing/fake-host.js'

export function translator(locale: Locale = 'en') {
  return translatorOf(createPageI18n(locale))
}

export function fakeHost(scenario: FakeScenario = {}) {
  const target: Record<string, unknown> = {}
  const fake = installFakeHost({ ...scenario, contract }, target)
  const host = createHost(target.__TARVEL__ as Parameters<typeof createHost>[0])
  const callsOf = (name: string) => fake.calls.filter((call) => call.name === name)
  return { fake, host, callsOf }
}

export type Toast = { kind: keyof Notifier; text: string; action?: ToastAction }

export function recorder() {
  const toasts: Toast[] = []
  const dialogs: ConfirmOptions[] = []
  const notify: Notifier = {
    info: (text) => toasts.push({ kind: 'info', text }),
    success: (text) => toasts.push({ kind: 'success', text }),
    warning: (text) => toasts.push({ kind: 'warning', text }),
    error: (text) => toasts.push({ kind: 'error', text }),
    errorWithAction: (text, action) => toasts.push({ kind: 'errorWithAction', text, action }),
  }
  const confirm: Confirmer = { info: (options) => dialogs.push(options) }
  return { toasts, dialogs, notify, confirm }
}

// Lets every already-settled promise chain run to its end.
export async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
