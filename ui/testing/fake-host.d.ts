export interface FakeAnswer {
  value?: unknown
  error?: unknown
  delay?: number
  hold?: boolean
  events?: Array<{ event: string; payload?: unknown; delay?: number }>
}

export interface Contract {
  commands: Record<string, { kind: string; args: string[] }>
  services: Record<string, { args: string[] }>
  events: string[]
  service_events: string[]
  error_codes: string[]
}

export interface FakeScenario {
  answers?: Record<string, FakeAnswer | FakeAnswer[]>
  // When given, names outside it are refused (the test helpers always pass ui/src/contract.json).
  contract?: Contract
}

export interface FakeCall {
  name: string
  args: Record<string, unknown>
  at: number
}

export interface FakeControl {
  calls: FakeCall[]
  emit(event: string, payload?: unknown): void
  release(name: string, outcome: { value?: unknown } | { error: unknown }): void
  answer(name: string, answer: FakeAnswer | FakeAnswer[]): void
  listenerCount(event: string): number
  heldCount(name: string): number
  releasePage(): Promise<void>
}

export function installFakeHost(scenario?: FakeScenario, target?: Record<string, unknown>): FakeControl
