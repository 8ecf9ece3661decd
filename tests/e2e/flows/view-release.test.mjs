// The window hidden long enough lets its page go; shown from the tray, the page comes back with the running
// share, a readable QR code, and the engine's lines each once and in order, though they flood on meanwhile.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  By, click, launch, logLines, programPid, readHoveredQr, sharingCopy, waitFor,
} from '../support/app.mjs';
import { hideUntilReleased, showFromTray } from '../support/release.mjs';
import { trayHost } from '../support/tray.mjs';

const ticksIn = (lines) => lines.filter((l) => /^tick \d+$/.test(l)).map((l) => Number(l.slice(5)));

test('a share running through three releases comes back with its QR code and every line once', async (t) => {
  const { port, copy } = await sharingCopy(t);
  await trayHost(t);
  const { driver } = await launch(t, copy, {
    env: { TARVEL_VIEW_RELEASE_AFTER_S: '1', TARVEL_STAND_IN_TICKS_PER_S: '1000' },
  });
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  const program = programPid(copy.program);
  assert.ok(program, 'the program process is found');

  let low = -1;
  for (let cycle = 0; cycle < 3; cycle++) {
    await hideUntilReleased(program);
    await showFromTray(driver, program);
    await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
    // Read as soon as the log is full and a few times more while the flood goes on: the kept lines and the
    // live ones must join without a gap or a repeat.
    for (let read = 0; read < 5; read++) {
      const ticks = await waitFor('a full log', async () => {
        const seen = ticksIn(await logLines(driver));
        return seen.length === 200 ? seen : null;
      });
      ticks.forEach((tick, i) => assert.equal(tick, ticks[0] + i, `cycle ${cycle}: line ${i} of ${ticks.join(',')}`));
      assert.ok(ticks[0] >= low, `cycle ${cycle}: the log went back to ${ticks[0]} from ${low}`);
      low = ticks[0];
    }
  }
  assert.equal(await readHoveredQr(driver, copy), `http://127.0.0.1:${port}`);
});
