// The page served from loopback to a browser, as the Windows program shows it: the real page in Chromium
// through the page host, and a page of another local server that tries to drive it.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { defaultConfig, freePort, waitFor } from '../support/app.mjs';
import { startChromium, startPageHost } from '../support/page-host.mjs';

async function sharedFolder(t) {
  const share = mkdtempSync(join(tmpdir(), 'tarvel-share-'));
  writeFileSync(join(share, 'hello.txt'), 'hello\n');
  t.after(() => rmSync(share, { recursive: true, force: true }));
  return share;
}

test('the real page through the host starts a share, hears its events and says so when the program quits', async (t) => {
  const share = await sharedFolder(t);
  const port = await freePort();
  const host = await startPageHost(t, { engine: true, config: defaultConfig({ path: share, port }) });
  const browser = await startChromium(t);
  const context = await browser.newContext();
  const page = await context.newPage();

  await page.goto(await host.launch());
  await host.next('session open');
  await page.waitForURL(`http://127.0.0.1:${host.port}/`);
  assert.equal(new URL(page.url()).hash, '', 'the code left the address');
  assert.match(await page.evaluate(() => sessionStorage.getItem('tarvel-session')), /^[0-9a-f]{64}$/);
  assert.deepEqual(await context.cookies(), []);

  // A call with its answer, and the engine's events on the same stream.
  await page.locator('.btn-start:not([disabled])').click();
  await page.locator('.status-card.running').waitFor();
  assert.equal(await page.locator('.url-link').first().innerText(), `http://127.0.0.1:${port}`);
  await waitFor('the engine lines in the log', async () =>
    (await page.locator('.log-line').allTextContents()).some((line) => line.includes(`Listening on http://127.0.0.1:${port}`)));
  host.emit('server-log', 'a line from the test');
  await waitFor('an emitted event', async () =>
    (await page.locator('.log-line').allTextContents()).some((line) => line.includes('a line from the test')));

  // Another tab of the same address gets no session, only the way back to the program.
  const second = await context.newPage();
  await second.goto(`http://127.0.0.1:${host.port}/`);
  await second.waitForURL(/\/__host\/elsewhere$/);
  assert.match(await second.locator('body').innerText(), /notification area/);
  await second.close();

  await host.quit();
  await page.getByRole('alert').filter({ hasText: 'tarvel-gui has quit' }).waitFor();
  assert.equal(await page.locator('button').count(), 0, 'no buttons left that would do nothing');
});

test('a page of another local server gets no answer and causes no call', async (t) => {
  const share = await sharedFolder(t);
  const host = await startPageHost(t, { config: defaultConfig({ path: share, title: 'untouched' }) });
  const target = `http://127.0.0.1:${host.port}`;
  const browser = await startChromium(t);
  // The real page holds a session while the attack runs.
  const own = await browser.newPage();
  await own.goto(await host.launch());
  await host.next('session open');

  const call = JSON.stringify({ id: 1, cmd: 'save_config', args: { config: defaultConfig({ path: share, title: 'attacked' }) } });
  const attack = `<!doctype html><html><body>
<iframe name="sink"></iframe>
<iframe id="framed" src="${target}/"></iframe>
<form id="form" method="POST" action="${target}/__host/call" enctype="text/plain" target="sink">
  <input name='${call.slice(0, -1)},"x":"' value='"}'>
</form>
<script>
  const results = {};
  const attempt = async (name, run) => {
    try { results[name] = await run(); } catch (error) { results[name] = 'blocked'; }
  };
  (async () => {
    const body = ${JSON.stringify(call)};
    await attempt('no-cors text', async () => (await fetch('${target}/__host/call', { method: 'POST', mode: 'no-cors', body })).type);
    await attempt('no-cors form', async () => (await fetch('${target}/__host/call',
      { method: 'POST', mode: 'no-cors', body: new URLSearchParams({ a: body }) })).type);
    await attempt('cors json', async () => (await fetch('${target}/__host/call',
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })).status);
    await attempt('stream', async () => (await fetch('${target}/__host/events',
      { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Tarvel-Token': 'guess' }, body: '{}' })).status);
    await attempt('read page', async () => (await (await fetch('${target}/')).text()).length);
    await attempt('session', async () => (await fetch('${target}/__host/session',
      { method: 'POST', mode: 'no-cors', body: '{"code":""}' })).type);
    document.getElementById('form').submit();
    await new Promise((done) => setTimeout(done, 500));
    window.results = results;
  })();
</script></body></html>`;
  const server = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(attack);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  t.after(() => new Promise((done) => server.close(done)));

  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const results = await waitFor('the attack to finish', () => page.evaluate(() => window.results));
  // Not even an opaque answer: the refusals carry Cross-Origin-Resource-Policy: same-origin.
  assert.deepEqual(results, {
    'no-cors text': 'blocked',
    'no-cors form': 'blocked',
    'cors json': 'blocked',
    stream: 'blocked',
    'read page': 'blocked',
    session: 'blocked',
  });
  // The framed page never loaded under the attacker's page.
  const framed = page.frames().find((frame) => frame.url().startsWith(target));
  assert.ok(!framed || (await framed.evaluate(() => document.body?.innerText ?? '').catch(() => '')) === '');
  // Nothing ran: the options on disk are the ones the copy started with.
  await new Promise((done) => setTimeout(done, 300));
  assert.equal(host.copy.readConfig().title, 'untouched');
});
