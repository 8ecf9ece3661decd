// Starting, serving, stopping, restarting, and an engine that ends on its own or fails to start.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  By, answered, click, launch, logLines, pidShown, processGone, readHoveredQr, script, sharingCopy, text, waitFor,
} from '../support/app.mjs';

async function servingCopy(t, overrides = {}) {
  const { share, port, copy } = await sharingCopy(t, overrides);
  writeFileSync(join(share, 'hello.txt'), 'hello from the shared folder\n');
  return { copy, port, url: `http://127.0.0.1:${port}` };
}

async function startAndWait(driver) {
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
}

test('start lists the local URL with a readable QR code and serves the folder', async (t) => {
  const { copy, url } = await servingCopy(t);
  const { driver } = await launch(t, copy);
  await startAndWait(driver);

  assert.equal(await text(driver, '.url-link'), url);
  assert.equal(await readHoveredQr(driver, copy), url);

  const answer = await fetch(`${url}/hello.txt`);
  assert.equal(await answer.text(), 'hello from the shared folder\n');
  await waitFor('the engine lines in the log', async () => (await logLines(driver)).some((l) => l.includes(`Listening on ${url}`)));
});

test('started on all interfaces, the recommended address has its QR code in view without hovering', async (t) => {
  const { copy, port } = await servingCopy(t, { interfaces: '0.0.0.0' });
  const { driver } = await launch(t, copy);
  await startAndWait(driver);

  const recommended = await waitFor('the recommended address', async () => {
    const found = await driver.findElements(By.css('.url-item.recommended .url-link'));
    return found.length === 1 ? (await found[0].getAttribute('textContent')).trim() : null;
  });
  assert.match(recommended, new RegExp(`^http://.+:${port}$`));
  const image = await waitFor('the QR image', async () => {
    const qr = await driver.findElement(By.css('.qr-img'));
    const src = await qr.getAttribute('src');
    return src?.startsWith('data:image/png;base64,') && (await qr.isDisplayed()) ? qr : null;
  });
  const { width, height } = await answered(image.getRect(), 'the code\'s box');
  assert.ok(width >= 200 && height >= 200, `the code is ${width}x${height}`);
  const inView = await script(
    driver,
    `const box = arguments[0].getBoundingClientRect();
     return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;`,
    image,
  );
  assert.ok(inView, 'the code lies inside the window');
  const png = join(copy.root, 'recommended-qr.png');
  writeFileSync(png, Buffer.from((await answered(image.getAttribute('src'), 'the code\'s image')).split(',')[1], 'base64'));
  assert.equal(execFileSync('zbarimg', ['--raw', '-q', png]).toString().trim(), recommended);
});

test('stop ends the engine, restart replaces it, and an engine killed from outside turns the page idle', async (t) => {
  const { copy } = await servingCopy(t);
  const { driver } = await launch(t, copy);

  await startAndWait(driver);
  const first = await pidShown(driver);
  await click(driver, '.btn-stop');
  await waitFor('the idle card', async () => (await driver.findElements(By.css('.status-card.idle'))).length > 0);
  await waitFor('the stopped engine to be gone', () => processGone(first), 3000);

  await startAndWait(driver);
  const second = await pidShown(driver);
  await click(driver, '.btn-start'); // Restart
  const third = await waitFor('a new engine', async () => {
    const pid = await pidShown(driver);
    return pid && pid !== second ? pid : null;
  });
  await waitFor('the replaced engine to be gone', () => processGone(second), 3000);

  process.kill(third, 'SIGKILL');
  await waitFor('the idle card after the kill', async () => (await driver.findElements(By.css('.status-card.idle'))).length > 0);
  await waitFor('the exit line', async () => (await logLines(driver)).some((l) => l.includes('tarvel exited (exit code: 137)')));
});

test('a failing start logs the exit code and the masked command, then loading reset', async (t) => {
  const { copy } = await servingCopy(t, { auth_username: 'ann', auth_password: 'secret-word' });
  const { driver } = await launch(t, copy, { env: { TARVEL_STAND_IN_EXIT_CODE: '2' } });
  await click(driver, '.btn-start');
  const lines = await waitFor('the failure lines', async () => {
    const all = await logLines(driver);
    return all.some((l) => l === 'loading reset') ? all : null;
  });
  const failed = lines.findIndex((l) => l.startsWith('Start failed:'));
  assert.ok(failed >= 0, JSON.stringify(lines));
  assert.match(lines[failed], /tarvel failed to start \(exit code: 2\)/);
  assert.match(lines[failed], /-a ann:\*\*\*/);
  assert.doesNotMatch(lines.join('\n'), /secret-word/);
  assert.ok(lines.indexOf('loading reset', failed) > failed);
});
