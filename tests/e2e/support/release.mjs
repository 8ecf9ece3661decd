// The window hidden and shown again from outside, as a user does it, and the page's web process watched
// while the program lets it go and makes it again.
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { BUILD, By, parentOf, waitFor } from './app.mjs';
import { clickTrayItem } from './tray.mjs';

const run = promisify(execFile);
const X_WINDOW = join(BUILD, 'tests/fixtures/x_window');

// The web processes started under `root`, however deep.
export function webProcesses(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = parentOf(entry);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [...(children.get(root) ?? [])];
  while (queue.length > 0) {
    const pid = queue.shift();
    queue.push(...(children.get(pid) ?? []));
    try {
      if (basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]) === 'WebKitWebProcess') found.push(pid);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// For a failure's message: which process the pid names, and whether it still runs.
function whatIs(pid) {
  try {
    const state = /^State:\s*(.*)$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
    return `${pid} (${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()}, ${state})`;
  } catch {
    return `${pid} (gone)`;
  }
}

// Closes the window the way a window manager asks (the program hides it), then waits for its page to go. On a
// loaded machine the window just shown may not be found at the first ask: it is asked again until it is.
export async function hideUntilReleased(program) {
  await waitFor('the window to be asked to close', async () => {
    try {
      await run(X_WINDOW, ['close', String(program)]);
    } catch {
      throw new Error(`no main window of ${whatIs(program)}`);
    }
    return true;
  }, 10000);
  await waitFor('the page to be released', () => webProcesses(program).length === 0, 20000);
}

// Shows the window from the tray and follows the WebDriver session to the new page.
export async function showFromTray(driver, program) {
  await clickTrayItem(program, 'Show window');
  await waitFor('a new page', async () => {
    const handles = await driver.getAllWindowHandles();
    await driver.switchTo().window(handles.at(-1));
    return (await driver.findElements(By.css('.status-tag'))).length > 0;
  }, 20000);
}
