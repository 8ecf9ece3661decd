// What the Windows program's end-to-end tests run it in: a display of their own (Xvfb) with an XEmbed tray
// (trayer), a Wine prefix of their own with its own wineserver, and a portable copy of the program per test with
// the stand-in engine and a stored config.json. Everything started here is ended by `desktop.end()`.
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../support/flows.mjs';

export { defaultConfig, freePort } from '../support/flows.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The page's own suite pins the browser driver.
const { chromium } = createRequire(join(ROOT, 'ui/package.json'))('playwright-core');

const WINE_DIR = '/usr/lib/wine';
export const BUILD = process.env.TARVEL_WINDOWS_BUILD;
if (!BUILD) throw new Error('TARVEL_WINDOWS_BUILD names the Windows build folder');

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Polls `probe` until it answers something other than undefined/false, for at most `ms`.
export async function waitFor(what, probe, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const answer = await probe();
    if (answer !== undefined && answer !== false && answer !== null) return answer;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

export async function fetchStatus(url) {
  try {
    const answer = await fetch(url, { signal: AbortSignal.timeout(3000) });
    await answer.arrayBuffer();
    return answer.status;
  } catch {
    return null;
  }
}

// Starts a Windows program under Wine; `exited` settles with its exit code. TARVEL_WINDOWS_PROGRAM_LOG names a file
// for its output with Wine's errors and exceptions, to tell why a run failed.
export function startProgram(desktop, program, args = [], env = {}) {
  const log = process.env.TARVEL_WINDOWS_PROGRAM_LOG;
  const child = spawn(`${WINE_DIR}/wine64`, [program, ...args], {
    env: { ...desktop.env, ...env, ...(log ? { WINEDEBUG: 'err+all,+seh' } : {}) },
    stdio: log ? ['ignore', openSync(log, 'a'), openSync(log, 'a')] : 'ignore',
  });
  return { child, exited: new Promise((done) => child.once('exit', (code) => done(code))) };
}

// A Unix path as Wine's Z: drive shows it.
export const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;

function startDisplay(children) {
  return new Promise((done, fail) => {
    // -noreset: a short-lived client leaving last must not reset the server under a program that is connecting.
    const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    children.push(server);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    server.once('exit', () => fail(new Error('Xvfb ended')));
  });
}

export async function startDesktop() {
  const children = [];
  // A test run cut short still leaves no display or tray behind.
  process.once('exit', () => children.forEach((child) => child.kill('SIGKILL')));
  const display = await startDisplay(children);
  const prefix = join(BUILD, 'wine-gui');
  mkdirSync(prefix, { recursive: true });
  const env = {
    ...process.env,
    DISPLAY: display,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    // Nothing may leave the machine, not even a name lookup.
    https_proxy: 'http://127.0.0.1:9',
    no_proxy: '127.0.0.1,localhost',
  };
  const tray = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120',
    '--height', '32', '--SetDockType', 'true'], { env, stdio: 'ignore' });
  children.push(tray);
  // The prefix is ours alone: a server left by a run that was cut short goes first. Detached from our output,
  // the new one stays on after this call, until end() ends it.
  try {
    execFileSync(`${WINE_DIR}/wineserver`, ['-k'], { env, stdio: 'ignore', timeout: 30000 });
  } catch {
    // none was running
  }
  execFileSync(`${WINE_DIR}/wineserver`, ['-p'], { env, stdio: 'ignore' });
  execFileSync(`${WINE_DIR}/wine64`, ['wineboot', '--init'], { env, stdio: 'ignore', timeout: 120000 });

  const endings = [];
  const desktop = {
    env,
    scratch: mkdtempSync(join(tmpdir(), 'tarvel-win-desktop-')),
    display,
    prefix,
    driveC: join(prefix, 'drive_c'),
    x(tool, args) {
      return execFileSync(tool, args, { env, encoding: 'utf8', timeout: 10000 });
    },
    // The tray icon's place on the screen, once the tray shows it: Wine's docked window inside trayer's panel.
    async trayIcon() {
      return waitFor('the tray icon', () => {
        const rows = this.x('xwininfo', ['-root', '-tree']).split('\n');
        const panel = rows.findIndex((row) => row.includes('("panel" "trayer")'));
        if (panel < 0) return undefined;
        const depth = (row) => row.length - row.trimStart().length;
        for (let i = panel + 1; i < rows.length && depth(rows[i]) > depth(rows[panel]); ++i) {
          const match = rows[i].includes('"explorer.exe"') && rows[i].match(/(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
          if (!match) continue;
          const [, width, height, x, y] = match.map(Number);
          return { x: x + Math.floor(width / 2), y: y + Math.floor(height / 2) };
        }
        return undefined;
      });
    },
    async clickTray() {
      const icon = await this.trayIcon();
      this.x('xdotool', ['mousemove', String(icon.x), String(icon.y), 'click', '1']);
    },
    // Opens the tray menu and clicks one of its items: "first" (Start/Stop sharing) or "last" (Quit). The mouse
    // rather than the keyboard: a browser window of another process may hold the keyboard.
    async trayMenu(item) {
      const icon = await this.trayIcon();
      const shownMenu = () => {
        let ids = [];
        try {
          ids = this.x('xdotool', ['search', '--onlyvisible', '--class', 'tarvel-gui.exe']).trim().split('\n');
        } catch {
          return undefined;  // none visible yet
        }
        for (const id of ids.filter(Boolean)) {
          // The menu has no title; a message box (a crash report, a question) has one.
          if (this.x('xdotool', ['getwindowname', id]).trim() !== '') continue;
          const shape = Object.fromEntries(this.x('xdotool', ['getwindowgeometry', '--shell', id]).trim().split('\n')
            .map((row) => row.split('=')).map(([key, value]) => [key, Number(value)]));
          if (shape.HEIGHT > 60 && shape.WIDTH > 60) return shape;
        }
        return undefined;
      };
      // A click that lands while another program's window takes the pointer may be lost: a few tries.
      let menu;
      for (let attempt = 0; attempt < 4 && !menu; ++attempt) {
        this.x('xdotool', ['mousemove', String(icon.x), String(icon.y), 'click', '3']);
        menu = await waitFor('the tray menu', shownMenu, 3000).catch(() => undefined);
      }
      if (!menu) {
        this.screenshot(join(tmpdir(), 'tarvel-win-tray-menu.png'));
        throw new Error('the tray menu did not open');
      }
      const y = item === 'first' ? menu.Y + 12 : menu.Y + menu.HEIGHT - 12;
      this.x('xdotool', ['mousemove', String(menu.X + Math.floor(menu.WIDTH / 2)), String(y), 'click', '1']);
    },
    screenshot(file) {
      try {
        this.x('import', ['-window', 'root', file]);
      } catch {
        // a picture is only a help
      }
    },
    // Runs `ending` when the desktop ends.
    atEnd(ending) {
      endings.push(ending);
    },
    async end() {
      for (const ending of endings) ending();
      try {
        execFileSync(`${WINE_DIR}/wineserver`, ['-k'], { env, stdio: 'ignore', timeout: 30000 });
      } catch {
        // already gone
      }
      for (const child of children.reverse()) child.kill('SIGKILL');
      rmSync(this.scratch, { recursive: true, force: true });
    },
  };
  return desktop;
}

// A portable copy of the program (its test build) in `folder` with its own data/: the stand-in engine and, when
// given, the stored options.
export function makeCopy(desktop, { config, engine = true, folder = 'app' } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tarvel-win-'));
  const app = join(root, folder);
  mkdirSync(join(app, 'data', 'bin'), { recursive: true });
  copyFileSync(join(BUILD, 'tarvel-gui-test.exe'), join(app, 'tarvel-gui.exe'));
  if (engine) copyFileSync(join(BUILD, 'tests/windows/stand_in_engine.exe'), join(app, 'data', 'bin', 'tarvel.exe'));
  if (config) writeFileSync(join(app, 'data', 'config.json'), JSON.stringify(config, null, 2));
  const copy = {
    root,
    app,
    program: join(app, 'tarvel-gui.exe'),
    configFile: join(app, 'data', 'config.json'),
    runs: [],
    readConfig() {
      return existsSync(this.configFile) ? JSON.parse(readFileSync(this.configFile, 'utf8')) : null;
    },
    start(args = [], env = {}) {
      const run = startProgram(desktop, this.program, args, env);
      this.runs.push(run);
      return run;
    },
    async remove() {
      for (const { child } of this.runs) if (child.exitCode === null) child.kill('SIGKILL');
      rmSync(root, { recursive: true, force: true, maxRetries: 5 });
    },
  };
  return copy;
}

// Linux Chromium as the copy's browser (TARVEL_BROWSER): a wrapper that turns the launch file's Windows path into
// the Unix one and starts Chromium in app mode with a profile of the copy's own (so the page's storage lasts from
// one window to the next) and the DevTools protocol on a loopback port.
export async function browserFor(desktop, copy) {
  const port = await freePort();
  const wrapper = join(copy.root, 'browser.sh');
  const pids = join(desktop.scratch, `browser-${port}.pids`);
  writeFileSync(wrapper, `#!/bin/sh
url=$(printf '%s' "$1" | sed -e "s|^file:///[Cc]:/|file://${desktop.driveC}/|" -e "s|^file:///[Zz]:/|file:///|")
echo $$ >>${pids}
exec chromium --no-sandbox --remote-debugging-port=${port} --remote-debugging-address=127.0.0.1 \\
  --user-data-dir=${copy.root}/profile --no-first-run --no-default-browser-check --disable-gpu \\
  --password-store=basic --app="$url" >>${copy.root}/browser.log 2>&1
`);
  chmodSync(wrapper, 0o755);
  // Wine starts the browser, so it is no child of ours: the wrapper notes its process id for the end.
  desktop.atEnd(() => {
    if (!existsSync(pids)) return;
    for (const pid of readFileSync(pids, 'utf8').split('\n').filter(Boolean)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // already gone
      }
    }
  });
  return {
    port,
    env: { TARVEL_BROWSER: `${windowsPath(wrapper)} %s` },
    // The app window the program opened, once its page is the program's (its address is the host's).
    async open(ms = 30000) {
      const browser = await waitFor('the browser', async () => {
        try {
          return await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
        } catch {
          return undefined;
        }
      }, ms);
      const page = await waitFor('the page', () => browser.contexts()[0]?.pages().find((p) => p.url().startsWith('http://127.0.0.1')), ms);
      // The build's copy of the first screen shows before the page is live: wait for the live one.
      await page.locator('#app[data-v-app] .btn-start').waitFor();
      return {
        browser,
        page,
        // Closes the app window as the user would, and waits until the browser has gone.
        async close() {
          const session = await browser.newBrowserCDPSession();
          await session.send('Browser.close').catch(() => {});
          await waitFor('the browser to end', async () => (await fetchStatus(`http://127.0.0.1:${port}/json/version`)) === null);
        },
      };
    },
  };
}
