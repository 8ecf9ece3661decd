// The running share's addresses as the core ranks and labels them, and how the card splits them.
import { ref } from 'vue'
import type { AddressCheck, FirewallHint, Host, ShareAddress } from '../bridge'

// Without labels from the core the URLs still open: kept in their order, the first one leading.
export function unlabelled(urls: string[]): ShareAddress[] {
  return urls.map((url, index) => ({ url, interface: '', kind: 'other', default_route: false, recommended: index === 0 }))
}

// Addresses only this machine or its guests can open go under the fold.
export const foldedKinds: ReadonlySet<string> = new Set(['virtual', 'loopback'])

export interface AddressSplit {
  recommended: ShareAddress | null
  shown: ShareAddress[]
  folded: ShareAddress[]
  loopbackOnly: boolean
}

export function splitAddresses(addresses: ShareAddress[]): AddressSplit {
  const recommended = addresses.find((a) => a.recommended) ?? addresses[0] ?? null
  const rest = addresses.filter((a) => a !== recommended)
  const reachable = addresses.filter((a) => a.kind !== 'mdns')
  return {
    recommended,
    shown: rest.filter((a) => !foldedKinds.has(a.kind)),
    folded: rest.filter((a) => foldedKinds.has(a.kind)),
    loopbackOnly: reachable.length > 0 && reachable.every((a) => a.kind === 'loopback'),
  }
}

export function createShareAddresses(host: Pick<Host, 'listShareAddresses' | 'checkShareAddresses'>) {
  const addresses = ref<ShareAddress[]>([])
  const checks = ref<Record<string, AddressCheck>>({})
  const firewall = ref<FirewallHint | null>(null)
  // A firewall's rules cannot be read without root: once a port was let through, its hint stays away.
  const allowedPorts = new Set<number>()
  let generation = 0

  // Asks the core for the labelled list of a start whose URLs are `urls`.
  async function refresh(urls: string[]) {
    try {
      const listed = await host.listShareAddresses()
      addresses.value = Array.isArray(listed) && listed.length > 0 ? listed : unlabelled(urls)
    } catch (error) {
      console.error('Listing the share addresses failed:', error)
      addresses.value = unlabelled(urls)
    }
  }

  // Asks the core whether each address answers and whether a firewall may stand in the way. Answers that
  // arrive after the share changed are dropped; a failed check shows nothing rather than a guess.
  async function check(): Promise<ShareCheckOutcome> {
    const asked = ++generation
    try {
      const result = await host.checkShareAddresses()
      if (asked !== generation) return { current: false }
      checks.value = Object.fromEntries(result.addresses.map((answer) => [answer.url, answer]))
      firewall.value = result.firewall && !allowedPorts.has(result.firewall.port) ? result.firewall : null
      return { current: true, unanswered: result.addresses.filter((answer) => !answer.answers) }
    } catch (error) {
      console.error('Checking the share addresses failed:', error)
      return { current: false }
    }
  }

  function markAllowed(port: number) {
    allowedPorts.add(port)
    if (firewall.value?.port === port) firewall.value = null
  }

  function clear() {
    generation++
    addresses.value = []
    checks.value = {}
    firewall.value = null
  }

  return { addresses, checks, firewall, refresh, check, markAllowed, clear }
}

export interface ShareCheckOutcome {
  current: boolean
  unanswered?: AddressCheck[]
}

export type ShareAddresses = ReturnType<typeof createShareAddresses>
