// Settings and engine download through a loopback mirror.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { test } from 'node:test';
import {
  STAND_IN_ENGINE, click, defaultConfig, launch, makeCopy, openMenuItem, script, text, typeInto, waitFor, waitForToast,
} from '../support/app.mjs';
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
  await typeInto(driver, '.mirror-prefix-input input', mirror.prefix);
  await waitFor('the saved prefix', () => copy.readConfig()?.github_proxy === mirror.prefix, 3000);
  await click(driver, '.settings-close');

  // Catch the progress bar however briefly it shows.
  await script(driver, `
    window.__sawProgress = false;
    new MutationObserver(() => { if (document.querySelector('.engine-progress')) window.__sawProgress = true; })
      .observe(document.body, { childList: true, subtree: true });`);
  await click(driver, '.engine-btn');
  await waitFor('Engine Ready', async () => (await text(driver, '.status-tag')).includes('Engine Ready'), 30000);
  assert.match(await text(driver, '.status-tag'), /tarvel 0\.1\.0/);
  assert.equal(await script(driver, 'return window.__sawProgress'), true, 'the progress bar showed');

  const installed = readFileSync(copy.engineFile);
  assert.equal(createHash('sha256').update(installed).digest('hex'), mirror.digest);
  assert.ok(statSync(copy.engineFile).mode & 0o100, 'the engine is executable');
  assert.ok(mirror.state.requests.every((r) => r.userAgent === 'tarvel-gui-downloader'));
});

test('a download cancelled in the page stops, leaves no temporary file and keeps the old engine', async (t) => {
  const mirror = await startMirror({ engineFile: STAND_IN_ENGINE, engineVersion: '0.2.0', trickleAsset: true });
  const copy = makeCopy({ config: defaultConfig({ github_proxy: mirror.prefix }), engine: true });
  t.after(async () => {
    await mirror.close();
    await copy.remove();
  });
  const before = readFileSync(copy.engineFile);
  const temporary = copy.engineFile.replace(/tarvel$/, 'tarvel.tmp');
  const { driver } = await launch(t, copy);

  await click(driver, '.engine-btn');
  await waitFor('the download under way', () => existsSync(temporary), 15000);
  await click(driver, '.cancel-download');
  await waitForToast(driver, 'Download cancelled', 3000);
  assert.equal(existsSync(temporary), false, 'no temporary file is left');
  assert.ok(readFileSync(copy.engineFile).equals(before), 'the old engine is untouched');
  assert.match(await text(driver, '.status-tag'), /tarvel 0\.1\.0/);
});
