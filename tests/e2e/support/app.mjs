// Launches the real program (its automation build) through WebKitWebDriver, with private folders,
// a stand-in engine and a stored config.json as a flow asks, and ends everything it started.
import { execFile, execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder, By, Key, until } from 'selenium-webdriver';
import { defaultConfig, freePort } from '../../support/flows.mjs';
import { endWithTheFile } from './children.mjs';

export { defaultConfig, freePort } from '../../support/flows.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD = process.env.TARVEL_BUILD_DIR ?? join(ROOT, 'build');
export const PROGRAM = join(BUILD, 'tarvel-gui-automation');
export const PLAIN_PROGRAM = join(BUILD, 'tarvel-gui');
export const STAND_IN_ENGINE = join(BUILD, 'tests/fixtures/stand_in_engine');
const ARTIFACTS = join(ROOT, 'artifacts/e2e');
const run = promisify(execFile);

// A copy of the program in a folder of its own: a portable copy keeps data/ beside it, so every
// flow gets its own config.json and engine; the per-user folders are private as well.
export function makeCopy({ config, engine = false, program = PROGRAM } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tarvel-e2e-'));
  const app = join(root, 'app');
  const home = join(root, 'home');
  const runtime = join(root, 'run');
  for (const folder of [app, home, join(app, 'data', 'bin')]) mkdirSync(folder, { recursive: true });
  mkdirSync(runtime, { mode: 0o700 });
  copyFileSync(program, join(app, 'tarvel-gui'));
  chmodSync(join(app, 'tarvel-gui'), 0o755);
  // The plain program loads its window program from beside itself.
  if (program === PLAIN_PROGRAM) copyFileSync(join(BUILD, 'tarvel-gui-window.so'), join(app, 'tarvel-gui-window.so'));
  if (engine) {
    copyFileSync(STAND_IN_ENGINE, join(app, 'data', 'bin', 'tarvel'));
    chmodSync(join(app, 'data', 'bin', 'tarvel'), 0o755);
  }
  if (config) writeFileSync(join(app, 'data', 'config.json'), JSON.stringify(config, null, 2));
  return {
    root,
    app,
    program: join(app, 'tarvel-gui'),
    configFile: join(app, 'data', 'config.json'),
    engineFile: join(app, 'data', 'bin', 'tarvel'),
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      // Traffic for the real hosts goes nowhere: the direct attempts fail at once and the mirror is used.
      https_proxy: 'http://127.0.0.1:9',
      no_proxy: '127.0.0.1,localhost',
    },
    sessions: [],
    readConfig() {
      return existsSync(this.configFile) ? JSON.parse(readFileSync(this.configFile, 'utf8')) : null;
    },
    // Ends the copy's sessions first, so nothing writes into the folders while they go.
    async remove() {
      for (const session of this.sessions) await session.quit();
      rmSync(root, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}


// A copy with the stand-in engine that shares a folder of its own on a free port; both go when the test ends.
export async function sharingCopy(t, overrides = {}) {
  const share = mkdtempSync(join(tmpdir(), 'tarvel-share-'));
  const port = await freePort();
  const copy = makeCopy({ engine: true, config: defaultConfig({ path: share, port, ...overrides }) });
  t.after(async () => {
    await copy.remove();
    rmSync(share, { recursive: true, force: true });
  });
  return { share, port, copy };
}

async function waitForDriver(port, deadline) {
  while (Date.now() < deadline) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts WebKitWebDriver and a session whose browser is this copy of the program.
export async function launch(t, copy, { env = {}, language = 'en_US.UTF-8', args = [] } = {}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...copy.env, LANG: language, LANGUAGE: '', LC_ALL: '', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  endWithTheFile(driverProcess, { group: true });
  let driverLog = '';
  driverProcess.stderr.on('data', (chunk) => (driverLog += chunk));
  const endDriver = () => {
    try {
      process.kill(-driverProcess.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  try {
    await waitForDriver(port, Date.now() + 10000);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: 'tarvel-gui', 'webkitgtk:browserOptions': { binary: copy.program, args } })
      .build();
    const session = {
      driver,
      async quit() {
        if (this.ended) return;
        this.ended = true;
        await saveScreenshotOnFailure(t);
        try {
          await answered(driver.quit(), 'ending the session');
        } catch {
          // the program may already be gone
        }
        endDriver();
      },
    };
    copy.sessions.push(session);
    t.after(() => session.quit());
    await waitFor('the page', async () => (await driver.findElements(By.css('.app-container'))).length > 0, 15000);
    // Start-up is done once the engine's state and the stored options are known.
    await waitFor('the engine state', async () => !/Checking|检查/.test(await text(driver, '.status-tag')), 15000);
    // Pointer input reaches the view only once its window is mapped and laid out.
    await waitFor('the shown window', () => driver.executeScript('return document.visibilityState === "visible" && document.hasFocus()'), 5000);
    await new Promise((r) => setTimeout(r, 300));
    return session;
  } catch (error) {
    endDriver();
    throw new Error(`${error.message}\n${driverLog}`);
  }
}

// The screen as the failed test left it, taken from the X server: WebKit answers a screenshot command only after
// the page's next paint, which a page standing still never makes, and the session would wait for it for good.
async function saveScreenshotOnFailure(t) {
  if (t.passed !== false) return;
  try {
    mkdirSync(ARTIFACTS, { recursive: true });
    const name = t.name.replace(/[^a-z0-9]+/gi, '-');
    await run('import', ['-window', 'root', join(ARTIFACTS, `${name}.png`)], { timeout: 10000 });
  } catch {
    // no picture, then
  }
}

export async function screenshot(driver, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, `${name}.png`), await answered(driver.takeScreenshot(), 'a screenshot'), 'base64');
}

// What the element holds, whether or not a transition has made it visible yet.
export async function text(driver, css) {
  const read = driver.findElement(By.css(css)).then((found) => found.getAttribute('textContent'));
  return ((await answered(read, `reading ${css}`)) ?? '').trim();
}

// A driver command that never answers fails the test within 20 s instead of hanging it until the file's limit.
export async function answered(command, what) {
  let timer;
  const stalled = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`a driver command did not answer: ${what}`)), 20000);
  });
  try {
    return await Promise.race([command, stalled]);
  } finally {
    clearTimeout(timer);
  }
}

// A script run in the page, failing like any other driver command that does not answer.
export function script(driver, source, ...args) {
  return answered(driver.executeScript(source, ...args), 'a script in the page');
}

export async function waitFor(description, check, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    // A driver command that never answers must not outlast the wait: it ends the wait like a failed check.
    let timer;
    const stalled = new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error('a driver command did not answer')), Math.max(deadline - Date.now(), 1000));
    });
    try {
      last = await Promise.race([check(), stalled]);
      if (last) return last;
    } catch (error) {
      last = error.message;
    } finally {
      clearTimeout(timer);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${description} (last: ${JSON.stringify(last)})`);
}

export async function logLines(driver) {
  return script(driver, `return Array.from(document.querySelectorAll('.log-line')).map((p) => p.textContent)`);
}

export { By, Key, until };

export async function toasts(driver) {
  return script(driver, `return Array.from(document.querySelectorAll('.n-message')).map((m) => m.textContent)`);
}

export async function waitForToast(driver, fragment, timeout = 10000) {
  return waitFor(`a toast with "${fragment}"`, async () => (await toasts(driver)).some((t) => t.includes(fragment)), timeout);
}

// A dialog scales in: a click or a key aimed while its box still moves lands beside the target, and the kit may
// swap the node under it, so wait for two equal boxes 100 ms apart first.
async function waitForStill(driver, css) {
  let previous = null;
  await waitFor(`${css} to stop moving`, async () => {
    const box = await driver.executeScript(
      'const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? [r.x, r.y, r.width, r.height].join() : null',
      css,
    );
    const still = box !== null && box === previous;
    previous = box;
    return still;
  });
}

// Clicks, waiting out an overlay that is still fading (a toast, a dialog's transition).
export async function click(driver, css) {
  await waitForStill(driver, css);
  await waitFor(`a click on ${css}`, async () => {
    await (await driver.findElement(By.css(css))).click();
    return true;
  });
}

// Replaces an input's text the way a user does, so the page's model sees every key. Each try finds the field
// afresh and clears it first, so a node replaced halfway is simply typed into again.
export async function typeInto(driver, css, value) {
  await waitForStill(driver, css);
  return waitFor(`${css} to read ${value}`, async () => {
    const input = await driver.findElement(By.css(css));
    await input.click();
    await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await input.sendKeys(Key.BACK_SPACE);
    await input.sendKeys(value);
    return (await input.getAttribute('value')) === value && input;
  });
}

// Opens the header menu and picks the item with this text.
export async function openMenuItem(driver, label) {
  await click(driver, '.menu-btn');
  await waitFor(`the menu item ${label}`, async () => {
    for (const option of await driver.findElements(By.css('.n-dropdown-option'))) {
      if ((await option.getText()).includes(label)) {
        await option.click();
        return true;
      }
    }
    return false;
  });
}

export function processGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return error.code === 'ESRCH';
  }
}

export async function pidShown(driver) {
  const tag = await text(driver, '.pid-tag');
  return Number(tag.match(/\d+/)?.[0]);
}

// The process that started `pid`.
export function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// The running program's process, found by its executable. The keeper the program forks for each engine it runs has
// the same executable: the program is the one whose parent has not. Once the process ids have wrapped round (after
// a long test run) a keeper's may be the lower.
export function programPid(program) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) found.push(Number(entry));
    } catch {
      // not ours, or gone
    }
  }
  return found.find((pid) => {
    try {
      return !found.includes(parentOf(pid));
    } catch {
      return false; // gone meanwhile
    }
  }) ?? null;
}

// Hovers the first address and reads its QR image back with zbarimg.
export async function readHoveredQr(driver, copy) {
  const item = await answered(driver.findElement(By.css('.url-item')), 'finding the first address');
  await answered(driver.actions().move({ origin: item }).perform(), 'hovering the first address');
  const image = await waitFor('the QR image', async () => {
    const src = await (await driver.findElement(By.css('.qr-img'))).getAttribute('src');
    return src?.startsWith('data:image/png;base64,') ? src : null;
  });
  const png = join(copy.root, 'qr.png');
  writeFileSync(png, Buffer.from(image.split(',')[1], 'base64'));
  return execFileSync('zbarimg', ['--raw', '-q', png]).toString().trim();
}
