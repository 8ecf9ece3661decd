// What the page shows after things go wrong: a restart onto a taken port, and a stored file that does not load.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { test } from 'node:test';
import {
  By, Key, answered, click, defaultConfig, freePort, launch, logLines, makeCopy, pidShown, processGone, sharingCopy, text, toasts,
  typeInto, waitFor, waitForToast,
} from '../support/app.mjs';

function holdPort(port) {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

test('a restart onto a port another program holds leaves the page idle and offers the next free port', async (t) => {
  const { copy } = await sharingCopy(t);
  const taken = await freePort();
  const holder = await holdPort(taken);
  t.after(() => holder.close());
  const { driver } = await launch(t, copy);

  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  const old = await pidShown(driver);
  const port = await typeInto(driver, '.port-input input', String(taken));
  await port.sendKeys(Key.TAB);
  await click(driver, '.btn-start'); // Restart

  await waitFor('the idle card', async () => (await driver.findElements(By.css('.status-card.idle'))).length > 0, 15000);
  await waitForToast(driver, `Port ${taken} is in use by another program`);
  assert.ok(processGone(old), 'the old engine was stopped by the restart');
  assert.equal((await answered(driver.findElements(By.css('.btn-stop')), 'looking for Stop')).length, 0);
  const lines = await logLines(driver);
  assert.ok(lines.some((l) => l.startsWith('Start failed: tarvel failed to start (exit code: 1)') && l.includes('Command: ')));
  assert.ok(lines.includes(`Port ${taken} is in use by another program`), 'the toast is in the log too');
  assert.ok(!(await toasts(driver)).some((text) => text.includes('Command')), 'the command line stays in the log');

  const offer = await answered(driver.findElement(By.css('.toast-action')), 'finding the offer');
  const suggested = Number((await answered(offer.getText(), 'reading the offer')).match(/\d+/)[0]);
  assert.ok(suggested > taken);
  await answered(offer.click(), 'taking the offer');
  await waitFor('the running card on the suggested port', async () =>
    (await driver.findElements(By.css('.url-link'))).length > 0 &&
    (await text(driver, '.url-link')) === `http://127.0.0.1:${suggested}`, 15000);
  await waitFor('the new port stored', () => copy.readConfig()?.port === suggested, 3000);
});

test('a stored file that does not load is reported, kept as config.json.broken by the next save, and replaced', async (t) => {
  const copy = makeCopy({ engine: true, config: defaultConfig() });
  t.after(() => copy.remove());
  const original = '{"path":"/srv/share","port":91';
  writeFileSync(copy.configFile, original);
  const { driver } = await launch(t, copy);

  await waitForToast(driver, 'The saved options could not be read');
  assert.equal(readFileSync(copy.configFile, 'utf8'), original, 'loading leaves the file alone');
  assert.ok((await logLines(driver)).some((l) => l.startsWith('The saved options could not be read: ')));

  await click(driver, '[data-option="upload"]');
  const broken = `${copy.configFile}.broken`;
  await waitFor('the kept file', () => existsSync(broken), 5000);
  assert.equal(readFileSync(broken, 'utf8'), original);
  await waitForToast(driver, `the old file was kept as ${broken}`);
  await waitFor('the new file', () => copy.readConfig()?.upload === true, 3000);
  assert.equal(copy.readConfig().port, 8080, 'the new file holds what the page showed');
});
