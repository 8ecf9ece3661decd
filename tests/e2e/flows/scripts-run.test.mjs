// scripts/run on a fresh clone: with no engine in place it puts the build's stand-in there and says so in one
// line, and a share started through the page then serves a listing of the folder. The build is not redone:
// the programs it made are copied into the clone's build/ and scripts/run is told to skip its build step.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  BUILD, By, PROGRAM, STAND_IN_ENGINE, click, defaultConfig, freePort, launch, makeCopy, waitFor,
} from '../support/app.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

function freshClone(copy) {
  const clone = join(copy.root, 'clone');
  execFileSync('git', ['clone', '-q', '--depth', '1', `file://${ROOT}`, clone]);
  const built = [
    [PROGRAM, 'tarvel-gui-automation'],
    [join(BUILD, 'tarvel-invoke'), 'tarvel-invoke'],
    [STAND_IN_ENGINE, 'tests/fixtures/stand_in_engine'],
  ];
  for (const [from, to] of built) {
    mkdirSync(dirname(join(clone, 'build', to)), { recursive: true });
    copyFileSync(from, join(clone, 'build', to));
    chmodSync(join(clone, 'build', to), 0o755);
  }
  return clone;
}

test('scripts/run on a fresh clone places the stand-in, and a share started in the page lists the folder', async (t) => {
  const copy = makeCopy();
  t.after(() => copy.remove());
  const clone = freshClone(copy);
  const prebuilt = { TARVEL_RUN_PREBUILT: '1', TARVEL_RUN_PROGRAM: 'tarvel-gui-automation' };
  const env = { ...process.env, ...copy.env, ...prebuilt };
  const run = (...args) => execFileSync(join(clone, 'scripts/run'), args, { env }).toString();
  const engine = join(clone, 'build/data/bin/tarvel');

  const left = run('--no-stand-in', '--version');
  assert.equal(left.trim(), `tarvel-gui ${execFileSync(PROGRAM, ['--version']).toString().trim().split(' ')[1]}`);
  assert.ok(!existsSync(engine), '--no-stand-in leaves the engine out');

  const placed = run('--version').split('\n').filter((line) => line.startsWith('run:'));
  assert.equal(placed.length, 1, placed.join('\n'));
  assert.match(placed[0], /stand-in is at .*build\/data\/bin\/tarvel: the test engine, not the real tarvel/);
  assert.equal(execFileSync(engine, ['--version']).toString().trim(), 'tarvel 0.1.0');
  assert.deepEqual(run('--version').split('\n').filter((line) => line.startsWith('run:')), [], 'said once, when placed');

  const share = join(copy.root, 'share');
  mkdirSync(share);
  writeFileSync(join(share, 'holiday <1>.txt'), 'sun\n');
  const port = await freePort();
  writeFileSync(join(clone, 'build/data/config.json'), JSON.stringify(defaultConfig({ path: share, port, title: 'Trip' })));
  const { driver } = await launch(t, { ...copy, program: join(clone, 'scripts/run') }, { env: prebuilt });
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);

  const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  assert.match(listing, /<title>Trip<\/title>/);
  assert.match(listing, /<a href="holiday%20%3C1%3E.txt">holiday &lt;1&gt;.txt<\/a><\/td><td>4 B<\/td>/);
});
