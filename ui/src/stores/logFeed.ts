// Engine lines into the page's log: first the ones the shell kept while no page was loaded, then the live
// ones. The kept lines come in the event stream where the shell took them, so a live line that arrives
// before them is among them and is passed over, and every later one is new.
import type { Host } from '../bridge'
import type { LogStore } from './logStore'

export function createLogFeed(host: Pick<Host, 'replayKeptLog'>, log: Pick<LogStore, 'addLog'>) {
  let joined = false

  function onLine(line: string) {
    if (joined) log.addLog(line)
  }

  function onKept(lines: string[]) {
    if (joined) return
    joined = true
    for (const line of lines) log.addLog(line)
  }

  // Call once the server-log and kept-log subscriptions are in place.
  async function join() {
    try {
      await host.replayKeptLog()
    } catch (error) {
      console.error('Failed to get the kept log lines:', error)
    }
    // Without kept lines (a failed call) the live ones must still show.
    joined = true
  }

  return { onLine, onKept, join }
}
