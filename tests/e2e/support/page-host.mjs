// The loopback page host (build/page_host: the core and the built page, no window) in a copy of its own,
// driven through its standard input and opened in Debian's Chromium.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BUILD, makeCopy } from './app.mjs';
import { endWithTheFile } from './children.mjs';

export const PAGE_HOST = join(BUILD, 'page_host');

export async function startPageHost(t, copyOptions = {}) {
  const copy = makeCopy({ ...copyOptions, program: PAGE_HOST });
  const child = endWithTheFile(
    spawn(copy.program, [], { env: { ...process.env, ...copy.env }, stdio: ['pipe', 'pipe', 'pipe'] }),
  );
  child.stderr.pipe(process.stderr);
  const lines = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of waiting.splice(0)) waiter();
  });
  const exited = new Promise((done) => child.once('exit', done));
  // The first line from now on that starts with `prefix`, within 10 s.
  let seen = 0;
  async function next(prefix) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const found = lines.slice(seen).findIndex((line) => line.startsWith(prefix));
      if (found >= 0) {
        seen += found + 1;
        return lines[seen - 1].slice(prefix.length).trim();
      }
      if (Date.now() > deadline) throw new Error(`the page host never said "${prefix}" (it said: ${lines.join(' | ')})`);
      await new Promise((done) => {
        waiting.push(done);
        setTimeout(done, 200);
      });
    }
  }
  const host = {
    copy,
    port: Number(await next('port ')),
    lines,
    next,
    async launch() {
      child.stdin.write('launch\n');
      return next('launch ');
    },
    emit(event, payload) {
      child.stdin.write(`emit ${event} ${JSON.stringify(payload)}\n`);
    },
    async quit() {
      if (child.exitCode === null) child.stdin.end('quit\n');
      await exited;
    },
  };
  t.after(async () => {
    if (child.exitCode === null) child.kill('SIGKILL');
    await exited;
    await copy.remove();
  });
  return host;
}

export async function startChromium(t) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  t.after(() => browser.close());
  return browser;
}
