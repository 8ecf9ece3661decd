// Options, theme and language come back after a restart of the program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key, click, launch, makeCopy, script, text, typeInto, waitFor } from '../support/app.mjs';

test('the program restarted with the same folders shows the same options, theme and language', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  const language = 'zh_CN.UTF-8';

  const first = await launch(t, copy, { language });
  const { driver } = first;
  await waitFor('the Chinese page', async () => (await text(driver, '.btn-start')).includes('启动'));
  await click(driver, '.theme-toggle-btn');
  const port = await typeInto(driver, '.port-input input', '9191');
  await port.sendKeys(Key.TAB);
  await click(driver, '[data-option="upload"]');
  await waitFor('the saved options', () => copy.readConfig()?.port === 9191 && copy.readConfig()?.upload === true, 3000);
  const saved = copy.readConfig();
  assert.equal(await script(driver, 'return localStorage.getItem("theme")'), 'dark');
  await first.quit();

  const second = await launch(t, copy, { language });
  const again = second.driver;
  await waitFor('the stored port', async () => (await again.findElement(By.css('.port-input input')).getAttribute('value')) === '9191');
  assert.equal(await again.executeScript('return localStorage.getItem("theme")'), 'dark');
  assert.match(await text(again, '.btn-start'), /启动/);
  assert.deepEqual(copy.readConfig(), saved, 'a restart alone changes nothing stored');
});
