// The running share's addresses as the core ranks and labels them, and how the card splits them.
import { ref } from 'vue'
import type { Host, ShareAddress } from '../bridge'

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

export function createShareAddresses(host: Pick<Host, 'listShareAddresses'>) {
  const addresses = ref<ShareAddress[]>([])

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

  function clear() {
    addresses.value = []
  }

  return { addresses, refresh, clear }
}

export type ShareAddresses = ReturnType<typeof createShareAddresses>
