// What each event of the host drives on the page. Subscribed once the page is mounted; a page that went
// away while a subscription was being made drops it at once, and every subscription ends with the page.
import type { Host, Unlisten } from '../bridge'
import type { Translate } from '../i18n'
import type { createFolderPicks } from './folderPick'
import type { Notifier } from './notifier'
import { durationText, type DesktopSettings } from '../stores/desktopSettings'
import type { EngineStore } from '../stores/engineStore'
import type { createLogFeed } from '../stores/logFeed'
import type { ServerController } from '../stores/serverController'
import type { ShareDetails } from '../stores/shareDetails'

export interface PageParts {
  engine: Pick<EngineStore, 'setProgress'>
  server: Pick<
    ServerController,
    'onServerStarted' | 'readEngineLine' | 'onServerStopped' | 'onTrayFailure' | 'onShareAddressesChanged'
  >
  feed: Pick<ReturnType<typeof createLogFeed>, 'onLine' | 'onKept'>
  folderPicks: Pick<ReturnType<typeof createFolderPicks>, 'picked' | 'failed'>
  desktop: Pick<DesktopSettings, 'take'>
  details?: Pick<ShareDetails, 'onArrived'>
  showQrOf(url: string): void
  // The notice of received files was clicked: their list comes into view.
  showReceived?(): void
  addLog(text: string): void
  notify: Pick<Notifier, 'info'>
  t: Translate
}

// Said once per start, in the log and as a notice: the log keeps it for when the notice has gone.
export function trayMissing(parts: Pick<PageParts, 'addLog' | 'notify' | 't'>) {
  const text = parts.t('tray.missing')
  parts.addLog(text)
  parts.notify.info(text)
}

export function createSubscriptions() {
  const subscriptions: Unlisten[] = []
  let ended = false

  async function subscribe(step: () => Promise<Unlisten>) {
    try {
      const unlisten = await step()
      if (ended) unlisten()
      else subscriptions.push(unlisten)
    } catch (error) {
      console.error('Failed to subscribe:', error)
    }
  }

  function end() {
    ended = true
    for (const unlisten of subscriptions.splice(0)) unlisten()
  }

  return { subscribe, end }
}

export async function wirePageEvents(host: Host, subscribe: (step: () => Promise<Unlisten>) => Promise<void>, parts: PageParts) {
  const { engine, server, feed, folderPicks, desktop, t } = parts
  await subscribe(() => host.on('download-progress', (percent) => engine.setProgress(percent)))
  await subscribe(() => host.on('server-started', (payload) => server.onServerStarted(payload)))
  await subscribe(() =>
    host.on('server-log', (line) =>
      feed.onLine(server.readEngineLine(typeof line === 'string' ? line : JSON.stringify(line))),
    ),
  )
  await subscribe(() => host.on('server-stopped', () => server.onServerStopped()))
  await subscribe(() => host.on('share-addresses-changed', () => server.onShareAddressesChanged()))
  await subscribe(() => host.on('share-files-arrived', (burst) => parts.details?.onArrived(burst)))
  await subscribe(() => host.on('shell:kept-log', (lines) => feed.onKept(Array.isArray(lines) ? lines : [])))
  await subscribe(() => host.on('folder-picked', (pick) => folderPicks.picked(pick)))
  await subscribe(() => host.on('folder-pick-failed', (code) => folderPicks.failed(code)))
  await subscribe(() => host.on('tray-action-failed', (failure) => server.onTrayFailure(failure)))
  await subscribe(() => host.on('tray-show-qr', (url) => parts.showQrOf(url)))
  await subscribe(() => host.on('tray-show-received', () => parts.showReceived?.()))
  await subscribe(() => host.on('tray-missing', () => trayMissing(parts)))
  await subscribe(() => host.on('auto-stop-changed', (state) => desktop.take(state)))
  await subscribe(() =>
    host.on('auto-stopped', ({ seconds }) => {
      const text = t('autoStop.stopped', { time: durationText(seconds, t) })
      parts.addLog(text)
      parts.notify.info(text)
    }),
  )
}
