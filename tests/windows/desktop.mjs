// What the Windows program's end-to-end tests run it in: a display of their own (Xvfb) with an XEmbed tray
// (trayer), a Wine prefix of their own with its own wineserver, and a portable copy of the program per test with
// the stand-in engine and a stored config.json. Everything started here is ended by `desktop.end()`.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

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

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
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

// A Unix path as Wine's Z: drive shows it.
export const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;

export const defaultConfig = (overrides = {}) => ({
  path: '',
  port: 8080,
  interfaces: '127.0.0.1',
  auth_username: null,
  auth_password: null,
  upload: false,
  mkdir: false,
  color_scheme: 'squirrel',
  title: 'tarvel',
  compress: '',
  hidden: false,
  random_route: false,
  readme: false,
  download: false,
  webdav: false,
  github_proxy: '',
  ...overrides,
});

function startDisplay(children) {
  return new Promise((done, fail) => {
    const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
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
  // Detached from our output: it stays on after this call, until end() ends it.
  execFileSync(`${WINE_DIR}/wineserver`, ['-p'], { env, stdio: 'ignore' });
  execFileSync(`${WINE_DIR}/wine64`, ['wineboot', '--init'], { env, stdio: 'ignore', timeout: 120000 });

  const desktop = {
    env,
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
    // Opens the tray menu and picks an item with the keyboard: Down N times from the top, or Up from the bottom.
    async trayMenu(keys) {
      const icon = await this.trayIcon();
      this.x('xdotool', ['mousemove', String(icon.x), String(icon.y), 'click', '3']);
      await sleep(1500);
      this.x('xdotool', ['key', '--delay', '150', ...keys, 'Return']);
    },
    screenshot(file) {
      try {
        this.x('import', ['-window', 'root', file]);
      } catch {
        // a picture is only a help
      }
    },
    async end() {
      try {
        execFileSync(`${WINE_DIR}/wineserver`, ['-k'], { env, stdio: 'ignore', timeout: 30000 });
      } catch {
        // already gone
      }
      for (const child of children.reverse()) child.kill('SIGKILL');
    },
  };
  return desktop;
}

// A portable copy of the program (its test build) with its own data/: the stand-in engine and, when given, the
// stored options.
export function makeCopy(desktop, { config, engine = true } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tarvel-win-'));
  const app = join(root, 'app');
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
    // Starts the copy; `exited` settles with its exit code.
    start(args = [], env = {}) {
      const child = spawn(`${WINE_DIR}/wine64`, [this.program, ...args], {
        env: { ...desktop.env, ...env },
        stdio: 'ignore',
      });
      const run = { child, exited: new Promise((done) => child.once('exit', (code) => done(code))) };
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
