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

  it('keeps a failed download on screen until a retry works', async () => {
    const s = setup({
      download_engine: [{ error: 'PROXY_NOT_CONFIGURED:找不到服务器 api.github.com（域名无法解析）' }, { value: 'ok' }],
      get_engine_status: { value: { exists: true, version: 'tarvel 0.5.1' } },
    })
    await s.engine.downloadEngine()
    const failed =
      'Download failed: Could not reach api.github.com: the name does not resolve (no network, or no name service) (no mirror is set)'
    expect(s.engine.downloading.value).toBe(false)
    expect(s.engine.failure.value).toBe(failed)
    expect(s.toasts.at(-1)).toEqual({ kind: 'error', text: failed })
    expect(s.callsOf('get_engine_status')).toEqual([])

    await s.engine.downloadEngine()
    expect(s.engine.failure.value).toBeNull()
    expect(s.engine.engineStatus.value?.exists).toBe(true)
  })

  it('a cancelled download is no failure', async () => {
    const s = setup({ download_engine: { hold: true }, cancel_engine_download: { value: true } })
    const download = s.engine.downloadEngine()
    await s.engine.cancelDownload()
    expect(s.callsOf('cancel_engine_download')).toHaveLength(1)
    s.fake.release('download_engine', { error: '下载已取消' })
    await download
    expect(s.engine.failure.value).toBeNull()
    expect(s.toasts.at(-1)).toEqual({ kind: 'info', text: 'Download cancelled' })
  })

  it.each([
    { name: 'the picker is cancelled', picked: null, install: null, failure: null, installed: false },
    {
      name: 'the file is the engine',
      picked: '/home/ada/tarvel',
      install: { value: '/data/bin/tarvel (tarvel 0.5.1)' },
      failure: null,
      installed: true,
    },
    {
      name: 'the file is refused',
      picked: '/home/ada/notes.txt',
      install: { error: '/home/ada/notes.txt 不是可执行的普通文件，未替换引擎' },
      failure: 'Engine file not used: /home/ada/notes.txt is not an executable file; the engine was not replaced',
      installed: false,
    },
  ])('uses an engine file on this computer when $name', async ({ picked, install, failure, installed }) => {
    const s = setup({
      'shell:pick_file': { value: picked },
      ...(install ? { install_engine_file: install } : {}),
      get_engine_status: { value: { exists: installed, version: installed ? 'tarvel 0.5.1' : null } },
    })
    s.engine.failure.value = 'Download failed: earlier'
    await s.engine.useEngineFile()
    expect(s.callsOf('install_engine_file').map((call) => call.args)).toEqual(picked ? [{ path: picked }] : [])
    expect(s.engine.installing.value).toBe(false)
    expect(s.engine.failure.value).toBe(picked ? failure : 'Download failed: earlier')
    expect(s.engine.engineStatus.value?.exists ?? false).toBe(installed)
    if (installed) expect(s.toasts.at(-1)).toEqual({ kind: 'success', text: 'Engine installed: /data/bin/tarvel (tarvel 0.5.1)' })
  })

  it('looks again quietly, and not while the engine is being replaced', async () => {
    const s = setup({
      download_engine: { hold: true },
      get_engine_status: { value: { exists: false, version: null, path: '/p' } },
    })
    await Promise.all([s.engine.recheck(), s.engine.recheck()])
    expect(s.engine.engineStatus.value?.exists).toBe(false)
    expect(s.toasts).toEqual([])
    const download = s.engine.downloadEngine()
    await s.engine.recheck()
    expect(s.callsOf('get_engine_status')).toHaveLength(1)
    s.fake.release('download_engine', { error: '下载已取消' })
    await download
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
