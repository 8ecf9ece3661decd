import { describe, expect, it, vi } from 'vitest'
import { createEngineStore } from '../../src/stores/engineStore'
import { createQrCache } from '../../src/stores/qrCache'
import type { FakeAnswer } from '../../testing/fake-host.js'
import { fakeHost, recorder, settle, translator } from './helpers'

function setup(answers: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = fakeHost({ answers })
  const toasts = recorder()
  const engine = createEngineStore(bridge.host, toasts.notify, translator())
  return { ...bridge, engine, toasts: toasts.toasts }
}

describe('EngineStore', () => {
  it.each([
    { status: { exists: false, version: null, path: '/p' }, toasts: [{ kind: 'info', text: 'Engine not installed, click to download' }] },
    { status: { exists: true, version: null, path: '/p' }, toasts: [] },
  ])('checks the engine: $status.exists', async ({ status, toasts }) => {
    const s = setup({ get_engine_status: { value: status } })
    await s.engine.checkEngine()
    expect(s.engine.engineStatus.value).toEqual(status)
    expect(s.toasts).toEqual(toasts)
  })

  it('keeps the last status when the check fails', async () => {
    const s = setup({ get_engine_status: [{ value: { exists: true, version: '1' } }, { error: 'boom' }] })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.engine.checkEngine()
    await s.engine.checkEngine()
    expect(s.engine.engineStatus.value).toEqual({ exists: true, version: '1' })
    expect(s.toasts).toEqual([])
  })

  it('downloads with progress, then checks again', async () => {
    const s = setup({
      download_engine: { hold: true },
      get_engine_status: { value: { exists: true, version: 'tarvel 0.5.1' } },
    })
    s.engine.setProgress(70)
    const download = s.engine.downloadEngine()
    expect(s.engine.downloading.value).toBe(true)
    expect(s.engine.progress.value).toBe(0)
    s.engine.setProgress(42.5)
    await settle()
    s.fake.release('download_engine', { value: 'tarvel 0.5.1' })
    await download
    expect(s.engine.downloading.value).toBe(false)
    expect(s.engine.engineStatus.value?.version).toBe('tarvel 0.5.1')
    expect(s.toasts).toEqual([
      { kind: 'info', text: 'Starting engine download...' },
      { kind: 'success', text: 'Engine downloaded: tarvel 0.5.1' },
    ])
  })

  it('reports a failed download', async () => {
    const s = setup({ download_engine: { error: 'PROXY_FAILED:timed out' } })
    await s.engine.downloadEngine()
    expect(s.engine.downloading.value).toBe(false)
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: 'Download failed: Proxy also failed: timed out' })
    expect(s.callsOf('get_engine_status')).toEqual([])
  })
})

describe('QrCache', () => {
  it('replaces the images only when every answer is in, with "" for a failure', async () => {
    const { fake, host } = fakeHost({ answers: { generate_qr: [{ value: { data: 'old' } }, { hold: true }] } })
    const qr = createQrCache(host)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await qr.generateQrCodes(['a'])
    const pending = qr.generateQrCodes(['a', 'b'])
    await settle()
    expect(fake.heldCount('generate_qr')).toBe(2)
    fake.release('generate_qr', { value: { data: 'new-a' } })
    await settle()
    expect(qr.qrCodes.value).toEqual(['old'])
    fake.release('generate_qr', { error: 'encode failed' })
    await pending
    expect(qr.qrCodes.value).toEqual(['new-a', ''])
    qr.clearQrCodes()
    expect(qr.qrCodes.value).toEqual([])
  })
})
