// A file uploaded to a share with uploads on shows on the running card once it has stopped growing, and the
// card names the login the share asks for.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, click, defaultConfig, freePort, launch, makeCopy, text, waitFor } from '../support/app.mjs';

test('a file uploaded with curl is listed on the card under Received, with the login beside the code', async (t) => {
  const share = mkdtempSync(join(tmpdir(), 'tarvel-share-'));
  const port = await freePort();
  const config = defaultConfig({ path: share, port, upload: true, auth_username: 'ann', auth_password: 'pw-4711' });
  const copy = makeCopy({ engine: true, config });
  t.after(async () => {
    await copy.remove();
    rmSync(share, { recursive: true, force: true });
  });
  const { driver } = await launch(t, copy);
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  assert.equal(await waitFor('the login note', () => text(driver, '.login-note').catch(() => null)), 'Login required: ann');

  const upload = join(share, '..', `upload-${port}.txt`);
  writeFileSync(upload, 'sent from a phone\n');
  t.after(() => rmSync(upload, { force: true }));
  execFileSync('curl', ['--silent', '--fail', '--noproxy', '*', '-u', 'ann:pw-4711', '-T', upload,
    `http://127.0.0.1:${port}/from-phone.txt`]);
  assert.equal(readFileSync(join(share, 'from-phone.txt'), 'utf8'), 'sent from a phone\n');

  // Announced once it has stood still for the settle time (2 s).
  const title = await waitFor('the received list', async () => {
    const found = await driver.findElements(By.css('.received-title'));
    return found.length > 0 ? (await found[0].getAttribute('textContent')).trim() : null;
  }, 15000);
  assert.equal(title, 'Received (1)');
  assert.equal(await text(driver, '.received-name'), 'from-phone.txt');
  assert.match(await text(driver, '.received-meta'), /^18 B · /);
  assert.doesNotMatch(await text(driver, '.status-card'), /pw-4711/);
});
