// The page's log under a 1,000 lines/s engine flood across three hide/release/show cycles of the window:
// every reading of the log (its last 200 lines) must hold each line once, in order, with no gap.
// Usage: node bench/view-release-flood.mjs   (after scripts/build, with tests/e2e's packages installed;
// under xvfb-run -a dbus-run-session when there is no display)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  By, click, defaultConfig, freePort, launch, logLines, makeCopy, programPid, waitFor,
} from '../tests/e2e/support/app.mjs';
import { hideUntilReleased, showFromTray } from '../tests/e2e/support/release.mjs';
import { trayHost } from '../tests/e2e/support/tray.mjs';

const RATE = 1000;
const cleanups = [];
const run = { name: 'view-release-flood', passed: true, after: (step) => cleanups.push(step) };
const share = mkdtempSync(join(tmpdir(), 'tarvel-share-'));
const copy = makeCopy({ engine: true, config: defaultConfig({ path: share, port: await freePort() }) });

// One reading: the tick numbers shown, and how many steps between neighbours are not +1.
async function read(driver) {
  const ticks = (await logLines(driver)).filter((l) => /^tick \d+$/.test(l)).map((l) => Number(l.slice(5)));
  let faults = 0;
  for (let i = 1; i < ticks.length; i++) faults += ticks[i] !== ticks[i - 1] + 1;
  return { ticks, faults };
}

try {
  // A tray to hide into: without one, closing the window asks whether to stop sharing and quit.
  await trayHost(run);
  const { driver } = await launch(run, copy, {
    env: { TARVEL_VIEW_RELEASE_AFTER_S: '1', TARVEL_STAND_IN_TICKS_PER_S: String(RATE) },
  });
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  const program = programPid(copy.program);
  let readings = 0;
  let faults = 0;
  let newest = 0;
  for (let cycle = 1; cycle <= 3; cycle++) {
    const hidden = Date.now();
    await hideUntilReleased(program);
    const released = Date.now();
    await showFromTray(driver, program);
    await waitFor('a full log', async () => (await read(driver)).ticks.length === 200);
    const shown = Date.now();
    let cycleFaults = 0;
    for (let i = 0; i < 20; i++) {
      const reading = await read(driver);
      readings++;
      cycleFaults += reading.faults;
      newest = Math.max(newest, reading.ticks.at(-1) ?? 0);
      await new Promise((r) => setTimeout(r, 50));
    }
    faults += cycleFaults;
    console.log(`cycle ${cycle}: released ${released - hidden} ms after the hide, full log ${shown - released} ms after the show request, 20 readings, ${cycleFaults} out of order, missing or repeated`);
  }
  console.log(`flood of ${RATE} lines/s: ${newest + 1} lines emitted, ${readings} readings of 200 lines, ${faults} faults`);
} finally {
  for (const step of cleanups.reverse()) await step();
  await copy.remove();
  rmSync(share, { recursive: true, force: true });
}
