#!/usr/bin/env node
// A call's round trip through the loopback page host: the built page in headless Chromium, opened through a
// launch of the host program (build/page_host, or page_host.exe under Wine), times one call at a time.
// Prints one JSON line: p50 and p99 in milliseconds over 2000 calls after 200 to warm up.
// Usage: node bench/page-host-roundtrip.mjs HOST_COMMAND... (with WINEPREFIX set for a Windows host)
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { launchChromium } from '../ui/testing/chromium.js'

const [command, ...args] = process.argv.slice(2)
const host = spawn(command, args, { stdio: ['pipe', 'pipe', 'ignore'] })
const lines = []
const waiting = new Set()
createInterface({ input: host.stdout }).on('line', (line) => {
  lines.push(line)
  for (const check of waiting) check()
})
// The first line not yet taken that starts with `prefix`, however early it came.
let taken = 0
const said = (prefix) =>
  new Promise((done, fail) => {
    const check = () => {
      const at = lines.findIndex((line, i) => i >= taken && line.startsWith(prefix))
      if (at < 0) return
      taken = at + 1
      waiting.delete(check)
      clearTimeout(timer)
      done(lines[at].slice(prefix.length))
    }
    const timer = setTimeout(() => fail(new Error(`the host never said "${prefix}" (it said: ${lines.join(' | ')})`)), 60000)
    waiting.add(check)
    check()
  })

// The page address the launch file sends the browser to; a file of a Windows host is read through its prefix.
function pageAddress(fileUrl) {
  let path = decodeURIComponent(new URL(fileUrl).pathname)
  const drive = /^\/([A-Za-z]):\//.exec(path)
  if (drive) path = join(process.env.WINEPREFIX, `drive_${drive[1].toLowerCase()}`, path.slice(3))
  return /url=([^"]+)"/.exec(readFileSync(path, 'utf8'))[1]
}

const browser = await launchChromium()
try {
  await said('port ')
  host.stdin.write('launch\n')
  const address = pageAddress(await said('launch '))
  const page = await browser.newPage()
  await page.goto(address)
  await said('session open')
  await page.waitForTimeout(2000) // the page's own start-up calls are done
  const result = await page.evaluate(async () => {
    const { invoke } = window.__TARVEL__
    for (let i = 0; i < 200; i++) await invoke('get_package_type')
    const times = []
    for (let i = 0; i < 2000; i++) {
      const start = performance.now()
      await invoke('get_package_type')
      times.push(performance.now() - start)
    }
    times.sort((a, b) => a - b)
    return { p50_ms: times[Math.floor(times.length * 0.5)], p99_ms: times[Math.floor(times.length * 0.99)] }
  })
  console.log(JSON.stringify(result))
} finally {
  await browser.close()
  host.stdin.end('quit\n')
  await new Promise((done) => host.once('exit', done))
}
