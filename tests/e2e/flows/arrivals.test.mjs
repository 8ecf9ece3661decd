// A file uploaded to a share with uploads on shows on the running card once it has stopped growing, and the
// card names the login the share asks for; with the window hidden, a burst of files is one desktop notice
// whose Show brings the list forward.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { By, click, launch, programPid, sharingCopy, text, waitFor } from '../support/app.mjs';
import { endWithTheFile } from '../support/children.mjs';
import { hideUntilReleased } from '../support/release.mjs';
import { trayHost } from '../support/tray.mjs';

const run = promisify(execFile);
const NOTIFICATIONS = ['--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications'];

async function gdbus(...args) {
  return (await run('gdbus', ['call', '--session', ...args])).stdout;
}

// A stand-in notification service on the test's session bus that records every call.
async function notificationService(t) {
  const service = endWithTheFile(
    spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', '--template', 'notification_daemon'], { stdio: 'ignore' }),
  );
  const ended = new Promise((resolve) => service.on('exit', resolve));
  t.after(async () => {
    service.kill('SIGTERM');
    await ended;
  });
  await waitFor('the notification service', async () => {
    const owned = await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
      'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.Notifications');
    return owned.includes('true');
  });
  return {
    // The summaries of the notices shown so far.
    async summaries() {
      const calls = await gdbus(...NOTIFICATIONS, '--method', 'org.freedesktop.DBus.Mock.GetCalls');
      return [...calls.matchAll(/'Notify', \[<'[^']*'>, <uint32 \d+>, <'[^']*'>, <'([^']*)'>/g)].map((m) => m[1]);
    },
    async click(id, key) {
      await gdbus(...NOTIFICATIONS, '--method', 'org.freedesktop.DBus.Mock.EmitSignal', 'org.freedesktop.Notifications',
        'ActionInvoked', 'us', `[<uint32 ${id}>, <'${key}'>]`);
    },
  };
}

test('a file uploaded with curl is listed on the card under Received, with the login beside the code', async (t) => {
  const { share, port, copy } = await sharingCopy(t, { upload: true, auth_username: 'ann', auth_password: 'pw-4711' });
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

// Hidden long enough, the window has let its page go: Show makes a new one, which still brings the list forward.
test('with the window hidden, a burst of 1,000 files is one notice, and its Show brings the list forward', async (t) => {
  const { share, port, copy } = await sharingCopy(t, { upload: true });
  await trayHost(t);
  const notices = await notificationService(t);
  const { driver } = await launch(t, copy, { env: { TARVEL_VIEW_RELEASE_AFTER_S: '1' } });
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  await hideUntilReleased(programPid(copy.program));

  for (let i = 0; i < 1000; i++) writeFileSync(join(share, `photo-${String(i).padStart(4, '0')}.jpg`), 'x');
  await waitFor('the notice', async () => (await notices.summaries()).length > 0, 20000);
  await new Promise((resolve) => setTimeout(resolve, 3000)); // a second notice would have come by now
  assert.deepEqual(await notices.summaries(), ['1000 files received']);

  await notices.click(1, 'show');
  await waitFor('a new page', async () => {
    await driver.switchTo().window((await driver.getAllWindowHandles()).at(-1));
    return (await driver.findElements(By.css('.status-card.running'))).length > 0;
  }, 20000);
  await waitFor('the list in focus', () =>
    driver.executeScript('return document.activeElement?.classList.contains("received") === true'));
  assert.equal(await text(driver, '.received-title'), 'Received (1000)');
  assert.equal(await text(driver, '.received-name'), 'photo-0999.jpg');
});
