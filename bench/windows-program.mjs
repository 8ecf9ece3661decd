// The Windows program under Wine, in one run: its memory while it sits in the tray with no window open, beside
// tarvel-invoke.exe idle; and the time from a click on the tray icon (Show) to the first paint of the page in
// the browser it opens (Linux Chromium standing in, as in tests/windows), one program run per sample.
// Working set: the process's resident memory; private bytes: the memory no other process shares (the Linux
// process that Wine runs the program in, read from /proc).
// Usage: TARVEL_WINDOWS_BUILD=build-windows node bench/windows-program.mjs [RUNS]
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  BUILD, browserFor, defaultConfig, freePort, makeCopy, sleep, startDesktop, waitFor,
} from '../tests/windows/desktop.mjs';

const runs = Number(process.argv[2] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1);

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return {
    workingSet: field(status, 'VmRSS'),
    privateBytes: field(rollup, 'Private_Clean') + field(rollup, 'Private_Dirty'),
  };
}

const desktop = await startDesktop();
try {
  // Memory: the program started in the tray and left alone, then the command tool waiting on its input.
  const copy = makeCopy(desktop, { config: defaultConfig({ port: await freePort(), interfaces: '127.0.0.1' }) });
  const hidden = copy.start(['--hidden']);
  await desktop.trayIcon();
  await sleep(5000);
  const gui = memory(hidden.child.pid);
  await desktop.trayMenu('last');
  await hidden.exited;
  // Its input kept open, so it waits for a command.
  const tool = spawn('/usr/lib/wine/wine64', [join(BUILD, 'tarvel-invoke.exe')], {
    env: desktop.env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  await sleep(5000);
  const idle = memory(tool.pid);
  tool.kill('SIGKILL');

  // Show to first paint: each sample a fresh program in the tray, one click, one window.
  const browser = await browserFor(desktop, copy);
  const samples = [];
  for (let run = 0; run < runs; ++run) {
    const program = copy.start(['--hidden'], browser.env);
    await desktop.trayIcon();
    await sleep(2000);
    const clicked = Date.now();
    await desktop.clickTray();
    const window = await browser.open(60000);
    const painted = await waitFor('the first paint', () => window.page.evaluate(() => {
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : undefined;
    }));
    samples.push(painted - clicked);
    await desktop.trayMenu('last');
    await program.exited;
    await window.close();
  }
  await copy.remove();

  console.log(`tarvel-gui.exe in the tray, no window: working set ${mib(gui.workingSet)} MiB, private ${mib(gui.privateBytes)} MiB`);
  console.log(`tarvel-invoke.exe idle:                working set ${mib(idle.workingSet)} MiB, private ${mib(idle.privateBytes)} MiB`);
  console.log(`Show (tray click) to first paint: median ${Math.round(median(samples))} ms over ${runs} runs ` +
    `(${samples.map(Math.round).join(', ')} ms)`);
} finally {
  await desktop.end();
}
