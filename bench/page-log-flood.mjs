#!/usr/bin/env node
// Log flood: 1,000 engine lines a second for 10 seconds into the built page in headless
// Chromium, measuring frame intervals with a requestAnimationFrame probe and the number of
// log paragraphs. Budget: never more than 200 paragraphs, no frame longer than 50 ms.
// Frame times depend on what else the machine runs; the processor time per second does not.
// Usage: node bench/page-log-flood.mjs [--seconds N] [--rate N]   (after `npm run build` in ui/)
import { launchChromium } from '../ui/testing/chromium.js'
import { installFakeHost } from '../ui/testing/fake-host.js'
import { startStaticServer } from '../ui/testing/serve-dist.js'

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}
const seconds = arg('seconds', 10)
const rate = arg('rate', 1000)

const scenario = {
  answers: {
    show_window_command: { value: null },
    'shell:app_version': { value: '0.8.0' },
    get_engine_status: { value: { exists: true, version: 'tarvel 0.5.1', path: '/x/tarvel' } },
    load_config: { value: null },
    save_config: { value: null },
  },
}

// Runs inside the page: delivers each line as its own task (the harshest case: every line
// redraws), or in batches every 16 ms (how the program's bridge hands events over).
function flood({ seconds, rate, batched }) {
  const fake = window.__fake
  const frames = []
  let maxParagraphs = 0
  let sent = 0
  let queued = 0
  let running = true
  const probe = (time) => {
    frames.push(time)
    maxParagraphs = Math.max(maxParagraphs, document.querySelectorAll('.log-box p').length)
    if (running) requestAnimationFrame(probe)
  }
  const longTasks = []
  new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration))).observe({ type: 'longtask' })
  const slowFrames = []
  const line = (n) => `[INFO] 192.168.1.${n % 250} - "GET /files/${n}.bin HTTP/1.1" 200 ${n * 7} - http://192.168.1.20:8080/`
  const channel = new MessageChannel()
  channel.port1.onmessage = () => fake.emit('server-log', line(++sent))
  return new Promise((resolve) => {
    const start = performance.now()
    requestAnimationFrame(probe)
    const timer = setInterval(() => {
      const elapsed = performance.now() - start
      const due = Math.min(seconds * rate, Math.floor((elapsed / 1000) * rate))
      if (batched) {
        while (sent < due) fake.emit('server-log', line(++sent))
      } else {
        for (; queued < due; queued++) channel.port2.postMessage(0)
      }
      if (elapsed >= seconds * 1000 + 100) {
        clearInterval(timer)
        setTimeout(() => {
          running = false
          const ordered = frames.slice(1).map((t, i) => [t - frames[i], frames[i] - frames[0]])
          for (const [gap, at] of ordered) if (gap > 50) slowFrames.push(`${gap.toFixed(0)} ms at ${(at / 1000).toFixed(2)} s`)
          const gaps = ordered.map(([gap]) => gap).sort((a, b) => a - b)
          resolve({
            sent,
            paragraphsNow: document.querySelectorAll('.log-box p').length,
            maxParagraphs,
            frames: frames.length,
            p50: gaps[Math.floor(gaps.length * 0.5)],
            p99: gaps[Math.floor(gaps.length * 0.99)],
            maxFrame: gaps.at(-1),
            longTasks: longTasks.length,
            longestTask: Math.max(0, ...longTasks),
            slowFrames,
          })
        }, 300)
      }
    }, batched ? 16 : 4)
  })
}

const server = await startStaticServer(new URL('../ui/dist/', import.meta.url).pathname)
const browser = await launchChromium()
const cdp = await browser.newBrowserCDPSession()
// Processor time of the browser's processes: unlike frame times, it does not grow when other
// programs compete for the processor, so it tells what the page itself costs.
async function cpuSeconds() {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo')
  const sum = (type) => processInfo.filter((p) => !type || p.type === type).reduce((t, p) => t + p.cpuTime, 0)
  return { renderer: sum('renderer'), all: sum() }
}
let failed = false
try {
  for (const batched of [false, true]) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } })
    await page.addInitScript(installFakeHost, scenario)
    await page.goto(server.url)
    await page.waitForFunction(() => window.__fake?.listenerCount('server-stopped') === 1)
    await page.waitForTimeout(500)
    const before = await cpuSeconds()
    const r = await page.evaluate(flood, { seconds, rate, batched })
    const after = await cpuSeconds()
    const perSecond = (key) => (((after[key] - before[key]) * 1000) / seconds).toFixed(0)
    const mode = batched ? 'batched every 16 ms' : 'one task per line'
    console.log(
      `${mode}: ${r.sent} lines in ${seconds} s; paragraphs max ${r.maxParagraphs} (end ${r.paragraphsNow}); ` +
        `${r.frames} frames, interval p50 ${r.p50.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms, max ${r.maxFrame.toFixed(1)} ms; ` +
        `long tasks ${r.longTasks} (longest ${r.longestTask.toFixed(0)} ms); ` +
        `processor time per second: page ${perSecond('renderer')} ms, browser in all ${perSecond('all')} ms`,
    )
    if (r.slowFrames.length) console.log(`  frames over 50 ms: ${r.slowFrames.join(', ')}`)
    if (r.maxParagraphs > 200 || r.maxFrame > 50) failed = true
    await page.close()
  }
} finally {
  await browser.close()
  await server.close()
}
process.exitCode = failed ? 1 : 0
