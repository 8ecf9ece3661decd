// The update check from About, through the loopback mirror.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  STAND_IN_ENGINE, By, click, defaultConfig, launch, logLines, makeCopy, openMenuItem, waitFor, waitForToast,
} from '../support/app.mjs';
import { startMirror } from '../support/mirror.mjs';

test('a portable copy is offered the download page for a newer version, and told when it is up to date', async (t) => {
  const mirror = await startMirror({ engineFile: STAND_IN_ENGINE, manifestVersion: '9.9.9' });
  const copy = makeCopy({ config: defaultConfig({ github_proxy: mirror.prefix }) });
  t.after(async () => {
    await mirror.close();
    await copy.remove();
  });
  const { driver } = await launch(t, copy);

  await openMenuItem(driver, 'About');
  await waitFor('the About dialog', () => driver.findElement(By.css('.check-update-btn')));
  await click(driver, '.check-update-btn');
  const dialog = await waitFor('the manual-download offer', async () => {
    const found = await driver.executeScript(
      `return Array.from(document.querySelectorAll('.n-dialog')).map((d) => d.textContent).join('\\n')`);
    return found.includes('Go to Download') ? found : null;
  }, 20000);
  assert.match(dialog, /v9\.9\.9/);
  assert.match(dialog, /\[Windows Portable\]/);
  assert.ok((await logLines(driver)).some((l) => l.includes('portable')), 'the raw package type is logged');
  const later = await waitFor('the Later button', async () => {
    for (const button of await driver.findElements(By.css('.n-dialog .n-button'))) {
      if ((await button.getText()).includes('Later')) return button;
    }
    return null;
  });
  await later.click();

  mirror.state.manifestVersion = '0.8.0';
  await click(driver, '.check-update-btn');
  await waitForToast(driver, 'Already up to date', 20000);
  assert.ok(mirror.state.requests.some((r) => r.target.endsWith('/latest.json')));
});
