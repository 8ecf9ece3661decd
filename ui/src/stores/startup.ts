// The page's first look at the stored options and the engine, asked for together. Until both have
// answered the header shows a neutral state and a start waits, so nothing is judged from an
// unloaded record.
import { ref } from 'vue'
import type { ConfigStore } from './configStore'
import type { EngineStore } from './engineStore'

export function createStartup(
  engine: Pick<EngineStore, 'checkEngine' | 'loadFeatures'>,
  configStore: Pick<ConfigStore, 'loadConfig'>,
) {
  const ready = ref(false)
  let markReady: () => void = () => {}
  const whenReady = new Promise<void>((resolve) => {
    markReady = resolve
  })

  // Both steps catch their own failures, so this always ends ready.
  async function load() {
    // What the build holds first: it decides how a missing engine is announced.
    await Promise.all([engine.loadFeatures().then(() => engine.checkEngine()), configStore.loadConfig()])
    ready.value = true
    markReady()
  }

  return { ready, whenReady, load }
}

export type Startup = ReturnType<typeof createStartup>
