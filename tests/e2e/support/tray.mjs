// Reaches a running copy's tray menu over the session bus, as a tray host does.
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { BUILD } from './app.mjs';
import { endWithTheFile } from './children.mjs';

const run = promisify(execFile);

async function gdbus(...args) {
  return (await run('gdbus', ['call', '--session', ...args])).stdout;
}

async function busNameOf(pid) {
  const names = (await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames')).match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const owner = await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
      if (Number(owner.match(/uint32 (\d+)/)?.[1]) === pid) {
        const tree = (await run('gdbus', ['introspect', '--session', '--dest', name, '--object-path', '/', '--recurse'])).stdout;
        const menu = tree.match(/node (\/\S+\/Menu) \{/)?.[1];
        if (menu) return { name, menu };
      }
    } catch {
      // a name that went away meanwhile
    }
  }
  return null;
}

// The tray menu of the process `pid`, found once: its click() then reaches an item without another search.
export async function trayMenu(pid) {
  const found = await busNameOf(pid);
  if (!found) throw new Error(`no tray menu on the bus for process ${pid}`);
  return {
    async click(label) {
      const layout = await gdbus('--dest', found.name, '--object-path', found.menu, '--method', 'com.canonical.dbusmenu.GetLayout', '0', '@i -1', '@as []');
      const id = layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`))?.[1];
      if (!id) throw new Error(`no item "${label}" in the tray menu: ${layout}`);
      await gdbus('--dest', found.name, '--object-path', found.menu, '--method', 'com.canonical.dbusmenu.Event', id, 'clicked', '<0>', '0');
    },
  };
}

// Clicks the tray menu item with this label in the process `pid`.
export async function clickTrayItem(pid, label) {
  await (await trayMenu(pid)).click(label);
}

// A tray host on the session bus until the test ends: without one, closing the window quits the program.
export async function trayHost(t) {
  const host = endWithTheFile(spawn(join(BUILD, 'tests/fixtures/tray_host'), [], { stdio: ['ignore', 'pipe', 'pipe'] }));
  host.stderr.pipe(process.stderr);
  const ended = new Promise((resolve) => host.on('exit', resolve));
  t.after(async () => {
    host.kill('SIGTERM');
    await ended;
  });
  const ready = await new Promise((resolve) => {
    host.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve(true));
    ended.then(() => resolve(false));
  });
  if (!ready) throw new Error('the tray host did not start');
}
