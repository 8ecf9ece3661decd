// One copy at a time, and the tray's quit item ends the program and its engine (asking first while sharing).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { test } from 'node:test';
import {
  By, PLAIN_PROGRAM, click, launch, makeCopy, pidShown, processGone, programPid, sharingCopy, waitFor,
} from '../support/app.mjs';
import { endWithTheFile } from '../support/children.mjs';
import { clickTrayItem } from '../support/tray.mjs';

function start(copy) {
  const child = endWithTheFile(spawn(copy.program, [], { env: { ...process.env, ...copy.env }, stdio: 'ignore' }));
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

test('a second launch hands over and exits; the tray quit item ends the first with code 0', async (t) => {
  const copy = makeCopy({ program: PLAIN_PROGRAM });
  const first = start(copy);
  t.after(async () => {
    if (first.exitCode === null) first.kill('SIGKILL');
    await copy.remove();
  });
  // Ready once the hand-over socket exists and the tray menu is on the bus.
  await waitFor('the first copy', async () => readdirSync(copy.env.XDG_RUNTIME_DIR, { recursive: true }).length > 0, 15000);

  const second = start(copy);
  const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
  if (code === 'still running') second.kill('SIGKILL');
  assert.equal(code, 0, 'the second copy hands over and ends');
  assert.equal(first.exitCode, null, 'the first copy keeps running');

  await waitFor('the tray quit', async () => {
    await clickTrayItem(first.pid, 'Quit');
    return true;
  }, 30000); // a loaded machine may take a while to put the tray on the bus
  assert.equal(await first.exited, 0);
});

test('quitting from the tray while sharing asks first; its stop ends the engine, then quit ends the program', async (t) => {
  const { copy } = await sharingCopy(t);
  const { driver } = await launch(t, copy);
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  const engine = await pidShown(driver);
  const program = programPid(copy.program);
  assert.ok(program, 'the program process is found');

  await clickTrayItem(program, 'Quit');
  await new Promise((r) => setTimeout(r, 1000));
  assert.ok(!processGone(program) && !processGone(engine), 'with the window shown, quitting while sharing asks first');
  await clickTrayItem(program, 'Stop sharing');
  await waitFor('the engine to end', () => processGone(engine), 10000);
  await clickTrayItem(program, 'Quit');
  await waitFor('the program to end', () => processGone(program), 10000);
  assert.ok(processGone(engine), 'the engine ended with the program');
});
