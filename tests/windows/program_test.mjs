// The Windows program under Wine: its tray in an XEmbed tray host, its single instance, its one quit path, and its
// page in Linux Chromium standing in for the system's browser.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  BUILD, browserFor, defaultConfig, fetchStatus, freePort, makeCopy, sleep, startDesktop, startProgram, waitFor,
  windowsPath,
} from './desktop.mjs';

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

  await desktop.trayMenu('first');
  const url = `http://127.0.0.1:${port}/hello.txt`;
  await waitFor('the share to serve', async () => (await fetchStatus(url)) === 200);

  // Quit, with no page open, asks nothing.
  await desktop.trayMenu('last');
  assert.equal(await first.exited, 0, 'Quit ends the program with 0');
  assert.equal(await fetchStatus(url), null, 'the engine went with the program');
});

// Wine reads the Unix arguments in the locale's character set: under C.UTF-8 they arrive whole as UTF-16, while the
// ANSI code page is 1252, which has no Chinese or emoji, and a narrow path reads UTF-8 as other letters.
const unusualFolders = [
  { kind: 'Chinese', name: '共享文件' },
  { kind: 'accented Latin', name: 'Café déjà vu' },
  { kind: 'emoji outside the BMP', name: 'fotos 📷🎉' },
  { kind: 'spaces', name: 'my shared folder' },
];

test('folders named outside the ANSI code page reach the first launch, the running copy and the engine whole', async (t) => {
  const port = await freePort();
  // The copy itself lives in such a folder too: its options, its engine and the engine's start.
  const copy = makeCopy(desktop, { config: defaultConfig({ port }), folder: '工具 tarvel-gui' });
  t.after(() => copy.remove());
  const engineArgs = join(copy.root, 'engine-args.txt');
  // A later launch with a folder shows the page: a browser that only notes the address stands in.
  const browser = join(copy.root, 'browser.sh');
  writeFileSync(browser, `#!/bin/sh\necho "$1" >>${copy.root}/browser.log\n`);
  chmodSync(browser, 0o755);
  const env = {
    LC_ALL: 'C.UTF-8',
    TARVEL_BROWSER: `${windowsPath(browser)} %s`,
    TARVEL_STAND_IN_ARGS_FILE: windowsPath(engineArgs),
  };
  const folders = unusualFolders.map(({ kind, name }) => {
    const folder = join(copy.root, name);
    mkdirSync(folder);
    writeFileSync(join(folder, 'hello.txt'), 'hello\n');
    return { kind, path: windowsPath(folder) };
  });

  // Each folder comes once on a first launch's command line (then on to the engine) and once handed over.
  for (const [i, folder] of folders.entries()) {
    const later = folders[(i + 1) % folders.length];
    rmSync(engineArgs, { force: true });
    const program = copy.start(['--hidden', folder.path], env);
    await waitFor(`the ${folder.kind} folder stored`, () => copy.readConfig()?.path === folder.path);

    await desktop.trayMenu('first');
    const args = await waitFor('the engine to start', () =>
      existsSync(engineArgs) && readFileSync(engineArgs, 'utf8').split('\n'));
    assert.equal(args[0], folder.path, `the engine is given the ${folder.kind} folder`);
    const listing = await waitFor('the share to serve', async () => {
      const answer = await fetch(`http://127.0.0.1:${port}/`).catch(() => undefined);
      return answer?.ok && answer.text();
    });
    assert.match(listing, /hello\.txt/, `the engine lists the ${folder.kind} folder`);

    const second = copy.start(['--hidden', later.path], env);
    assert.equal(await second.exited, 0, 'the later launch hands over');
    await waitFor(`the handed-over ${later.kind} folder stored`, () => copy.readConfig()?.path === later.path);
    // Quit, with no page open, asks nothing even while sharing.
    await desktop.trayMenu('last');
    assert.equal(await program.exited, 0);
    assert.equal(await fetchStatus(`http://127.0.0.1:${port}/`), null, 'the engine went with the program');
  }
});

test('the page in the browser: a first run to a served share, kept over a restart, and a closed window leaves the tray', async (t) => {
  const port = await freePort();
  const copy = makeCopy(desktop, { config: defaultConfig({ port, interfaces: '127.0.0.1' }) });
  t.after(() => copy.remove());
  const share = join(copy.root, 'share');
  mkdirSync(share);
  writeFileSync(join(share, 'hello.txt'), 'hello from the share\n');
  const browser = await browserFor(desktop, copy);
  const env = { ...browser.env, TARVEL_TEST_PICK_FOLDER: windowsPath(share) };

  const program = copy.start([], env);
  let window = await browser.open();
  let { page } = window;
  await page.locator('.path-button').click();
  await page.locator('.path-input:not(.empty)').waitFor();
  await page.locator('.btn-start:not([disabled])').click();
  await page.locator('.status-card.running').waitFor();
  const url = `http://127.0.0.1:${port}`;
  assert.equal(await page.locator('.url-link').first().innerText(), url);
  assert.equal(await (await fetch(`${url}/hello.txt`)).text(), 'hello from the share\n');
  await page.locator('.url-item').first().hover();
  const qr = await waitFor('the QR image', async () => {
    const src = await page.locator('.qr-img').first().getAttribute('src');
    return src?.startsWith('data:image/png;base64,') ? src : undefined;
  });
  const png = join(copy.root, 'qr.png');
  writeFileSync(png, Buffer.from(qr.split(',')[1], 'base64'));
  assert.equal(execFileSync('zbarimg', ['--raw', '-q', png]).toString().trim(), url);
  await page.locator('.btn-stop').click();
  await page.locator('.status-card.idle').waitFor();
  assert.equal(await fetchStatus(url), null, 'the engine stopped');

  // The theme and the options outlive the program: quit from the tray (nothing shared, so nothing asked).
  await page.locator('.theme-toggle-btn').click();
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark');
  await desktop.trayMenu('last');
  assert.equal(await program.exited, 0);
  await window.close();

  const again = copy.start([], env);
  window = await browser.open();
  ({ page } = window);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true, 'the theme came back');
  assert.equal(copy.readConfig().path, windowsPath(share));
  await page.locator('.path-input:not(.empty)').waitFor();
  assert.match(await page.locator('.path-input').innerText(), /share/);

  // Closing the window ends the page, not the program; a later launch brings a new one, and closing that too
  // leaves the program running past the page's end (the session's grace and the connections' keep-alive).
  await window.close();
  await sleep(3000);
  assert.equal(again.child.exitCode, null, 'the program stays in the tray');
  const later = copy.start([], env);
  assert.equal(await later.exited, 0, 'the later launch hands over');
  window = await browser.open();
  await window.close();
  await sleep(8000);
  assert.equal(again.child.exitCode, null, 'the program outlives its second window');
  await desktop.trayMenu('last');
  assert.equal(await again.exited, 0);
});

test('the installed program answers "installer" to its page and keeps its options under the roaming profile', async (t) => {
  const setup = readdirSync(BUILD).find((name) => name.endsWith('-setup.exe'));
  assert.ok(setup, 'the build made an installer');
  const root = mkdtempSync(join(tmpdir(), 'tarvel-win-install-'));
  const roaming = join(desktop.driveC, 'users', userInfo().username, 'AppData', 'Roaming', 'tarvel-gui');
  t.after(() => {
    rmSync(root, { recursive: true, force: true });
    rmSync(roaming, { recursive: true, force: true });
  });
  const folder = join(root, 'tarvel-gui');
  execFileSync('/usr/lib/wine/wine64', [join(BUILD, setup), '/S', `/D=${windowsPath(folder)}`], { env: desktop.env });
  const installed = { root, program: join(folder, 'tarvel-gui.exe') };
  const browser = await browserFor(desktop, installed);

  const program = startProgram(desktop, installed.program, [], browser.env);
  const window = await browser.open();
  assert.equal(await window.page.evaluate(() => window.__TARVEL__.invoke('get_package_type', {})), 'installer');
  await window.page.evaluate(() => window.__TARVEL__.invoke('load_config', {}).then((config) =>
    window.__TARVEL__.invoke('save_config', { config: { ...config, port: 8123 } })));
  assert.equal(JSON.parse(readFileSync(join(roaming, 'config.json'), 'utf8')).port, 8123);
  assert.ok(!existsSync(join(folder, 'data')), 'nothing written beside the installed program');
  await window.close();
  await desktop.trayMenu('last');
  assert.equal(await program.exited, 0);

  execFileSync('/usr/lib/wine/wine64', [join(folder, 'Uninstall tarvel-gui.exe'), '/S'], { env: desktop.env });
  await waitFor('the uninstaller to remove the program', () => !existsSync(folder));
});
