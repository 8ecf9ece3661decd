// One QR image per listed URL, in the URLs' order; "" where an image could not be made.
import { ref } from 'vue'
import type { Host } from '../bridge'

export function createQrCache(host: Pick<Host, 'generateQr'>) {
  const qrCodes = ref<string[]>([])

  async function generateQr(text: string): Promise<string> {
    try {
      return await host.generateQr(text)
    } catch (error) {
      console.error('QR generation failed:', error)
      return ''
    }
  }

  // The old images stay until every new one is in, so a restart never flashes empty codes.
  async function generateQrCodes(urls: string[]) {
    qrCodes.value = await Promise.all(urls.map(generateQr))
  }

  function clearQrCodes() {
    qrCodes.value = []
  }

  return { qrCodes, generateQr, generateQrCodes, clearQrCodes }
}

export type QrCache = ReturnType<typeof createQrCache>
