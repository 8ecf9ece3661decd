// The Windows program under Wine: its tray in an XEmbed tray host, its single instance and its one quit path.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { defaultConfig, fetchStatus, freePort, makeCopy, startDesktop, waitFor, windowsPath } from './desktop.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.end();
});

test('the tray starts and stops a share, a second launch hands over, and Quit ends the program and the engine', async (t) => {
  const port = await freePort();
  const copy = makeCopy(desktop);
  t.after(() => copy.remove());
  const share = join(copy.root, 'share');
  mkdirSync(share);
  writeFileSync(join(share, 'hello.txt'), 'hello from the share\n');
  writeFileSync(copy.configFile, JSON.stringify(defaultConfig({ path: windowsPath(share), port }), null, 2));

  const first = copy.start(['--hidden']);
  await desktop.trayIcon();
  const second = copy.start(['--hidden']);
  assert.equal(await second.exited, 0, 'a second launch hands over and ends');
  assert.equal(first.child.exitCode, null, 'the running copy goes on');

  // "Start sharing" is the menu's first item.
  await desktop.trayMenu(['Down']);
  const url = `http://127.0.0.1:${port}/hello.txt`;
  await waitFor('the share to serve', async () => (await fetchStatus(url)) === 200);

  // "Quit" is the last; with no page open it asks nothing.
  await desktop.trayMenu(['Up']);
  assert.equal(await first.exited, 0, 'Quit ends the program with 0');
  assert.equal(await fetchStatus(url), null, 'the engine went with the program');
});
