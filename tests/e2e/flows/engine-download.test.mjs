// Settings and engine download through a loopback mirror.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { test } from 'node:test';
import { STAND_IN_ENGINE, click, launch, makeCopy, openMenuItem, text, typeInto, waitFor } from '../support/app.mjs';
import { startMirror } from '../support/mirror.mjs';

test('settings: the mirror prefix is saved, then the engine downloads through it and is verified', async (t) => {
  const mirror = await startMirror({ engineFile: STAND_IN_ENGINE, engineVersion: '0.1.0' });
  const copy = makeCopy();
  t.after(async () => {
    await mirror.close();
    await copy.remove();
  });
  const { driver } = await launch(t, copy);

  await openMenuItem(driver, 'Settings');
  await typeInto(driver, '.proxy-input input', mirror.prefix);
  await waitFor('the saved prefix', () => copy.readConfig()?.github_proxy === mirror.prefix, 3000);
  await click(driver, '.settings-close');

  // Catch the progress bar however briefly it shows.
  await driver.executeScript(`
    window.__sawProgress = false;
    new MutationObserver(() => { if (document.querySelector('.engine-progress')) window.__sawProgress = true; })
      .observe(document.body, { childList: true, subtree: true });`);
  await click(driver, '.engine-btn');
  await waitFor('Engine Ready', async () => (await text(driver, '.status-tag')).includes('Engine Ready'), 30000);
  assert.match(await text(driver, '.status-tag'), /tarvel 0\.1\.0/);
  assert.equal(await driver.executeScript('return window.__sawProgress'), true, 'the progress bar showed');

  const installed = readFileSync(copy.engineFile);
  assert.equal(createHash('sha256').update(installed).digest('hex'), mirror.digest);
  assert.ok(statSync(copy.engineFile).mode & 0o100, 'the engine is executable');
  assert.ok(mirror.state.requests.every((r) => r.userAgent === 'tarvel-gui-downloader'));
});
