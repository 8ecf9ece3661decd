// A stand-in for the program's bridge, installed as `target.__TARVEL__` with scripted answers.
// Self-contained on purpose: the browser tests hand this very function to the page as an init
// script (which calls it with the scenario alone), and the unit tests call it on a plain object.

/**
 * @param {{ answers?: Record<string, any>, contract?: any }} [scenario]
 * @param {Record<string, any>} [target]
 */
export function installFakeHost(scenario, target = /** @type {any} */ (globalThis)) {
  /** @type {Record<string, any[]>} */
  const answers = {}
  /** @type {Array<{ name: string, args: any, at: number }>} */
  const calls = []
  /** @type {Map<string, Set<(payload: any) => void>>} */
  const listeners = new Map()
  /** @type {Map<string, Array<{ resolve: (v: any) => void, reject: (e: any) => void }>>} */
  const held = new Map()

  // Values cross the real bridge as JSON text, so they do here too.
  const copy = (/** @type {any} */ value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)))

  // The program's contract (ui/src/contract.json): names it does not list are refused as the program would,
  // and a test that scripts or emits one fails at once instead of passing against a name that does not exist.
  const contract = scenario && scenario.contract
  /** @type {Record<string, { args: string[] }> | null} */
  const callable = contract ? { ...contract.commands, ...contract.services } : null
  /** @type {Set<string> | null} */
  const events = contract ? new Set([...contract.events, ...contract.service_events]) : null

  function refusal(/** @type {string} */ name, /** @type {any} */ args) {
    if (!callable) return null
    if (!Object.hasOwn(callable, name)) return `command ${name} not found`
    const missing = callable[name].args.find((key) => !args || !Object.hasOwn(args, key))
    return missing === undefined ? null : `command ${name} missing required key ${missing}`
  }

  function knownEvent(/** @type {string} */ event) {
    if (events && !events.has(event)) throw new Error(`the contract has no event ${event}`)
  }

  function setAnswer(/** @type {string} */ name, /** @type {any} */ answer) {
    if (callable && !Object.hasOwn(callable, name)) throw new Error(`the contract has no command ${name}`)
    answers[name] = Array.isArray(answer) ? answer.slice() : [answer]
  }

  for (const [name, answer] of Object.entries((scenario && scenario.answers) || {})) setAnswer(name, answer)

  // A list of answers is used in turn; its last one stays.
  function nextAnswer(/** @type {string} */ name) {
    const queue = answers[name]
    if (!queue || queue.length === 0) return undefined
    return queue.length > 1 ? queue.shift() : queue[0]
  }

  function emit(/** @type {string} */ event, /** @type {any} */ payload) {
    knownEvent(event)
    for (const handler of Array.from(listeners.get(event) || [])) handler(copy(payload))
  }

  const wait = (/** @type {number} */ ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function invoke(/** @type {string} */ name, /** @type {any} */ args) {
    calls.push({ name, args: copy(args ?? {}), at: Date.now() })
    const refused = refusal(name, args)
    if (refused) throw refused
    const answer = nextAnswer(name)
    if (answer === undefined) throw `command ${name} not found`
    if (answer.hold) {
      return new Promise((resolve, reject) => {
        const queue = held.get(name) || []
        queue.push({ resolve, reject })
        held.set(name, queue)
      })
    }
    if (answer.delay) await wait(answer.delay)
    for (const step of answer.events || []) {
      if (step.delay) await wait(step.delay)
      emit(step.event, step.payload)
    }
    if ('error' in answer) throw answer.error
    return copy(answer.value)
  }

  async function listen(/** @type {string} */ event, /** @type {(payload: any) => void} */ handler) {
    knownEvent(event)
    const set = listeners.get(event) || new Set()
    set.add(handler)
    listeners.set(event, set)
    return () => {
      set.delete(handler)
    }
  }

  // Answers the oldest call of `name` that was told to wait.
  function release(/** @type {string} */ name, /** @type {{ value?: any, error?: any }} */ outcome) {
    const queue = held.get(name) || []
    const first = queue.shift()
    if (!first) throw new Error(`no held call of ${name}`)
    if ('error' in outcome) first.reject(outcome.error)
    else first.resolve(copy(outcome.value))
  }

  /** @type {Array<() => unknown>} */
  const releaseHooks = []
  function beforeRelease(/** @type {() => unknown} */ hook) {
    releaseHooks.push(hook)
  }

  target.__TARVEL__ = Object.freeze({ invoke, listen, beforeRelease })
  target.__fake = {
    calls,
    emit,
    release,
    answer: setAnswer,
    listenerCount: (/** @type {string} */ event) => (listeners.get(event) || new Set()).size,
    heldCount: (/** @type {string} */ name) => (held.get(name) || []).length,
    // What the shell does before it lets the page go.
    releasePage: async () => {
      await Promise.allSettled(releaseHooks.map(async (hook) => hook()))
    },
  }
  return target.__fake
}
