// The engine however the network is: offline with and without a mirror, an engine file from this
// computer, and one copied into place by hand, against the real program.
import assert from 'node:assert/strict';
import { copyFileSync, chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';
import { STAND_IN_ENGINE, click, defaultConfig, launch, makeCopy, script, text, waitFor } from '../support/app.mjs';

// A loopback port on which nothing listens.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function failedDownload(driver) {
  await click(driver, '.engine-btn');
  return waitFor('the next steps', async () => {
    const shown = await driver.executeScript(`return document.querySelector('.engine-help-text')?.textContent ?? ''`);
    return shown.startsWith('Download failed') || shown.startsWith('下载失败') ? shown : null;
  }, 20000);
}

const focusAgain = (driver) => script(driver, `window.dispatchEvent(new Event('focus'))`);

for (const { language, shown } of [
  {
    language: 'en_US.UTF-8',
    shown: 'Download failed: Could not reach api.github.com: the connection was refused or the network is down (no mirror is set)',
  },
  { language: 'zh_CN.UTF-8', shown: '下载失败: 无法连接 api.github.com（连接被拒绝或网络不通）（未设置镜像）' },
]) {
  test(`offline with no mirror, the direct cause in ${language}; an engine placed by hand is then found`, async (t) => {
    const copy = makeCopy({ config: defaultConfig() });
    t.after(() => copy.remove());
    const { driver } = await launch(t, copy, { language });

    assert.equal(await failedDownload(driver), shown);
    assert.equal(await text(driver, '.engine-path'), copy.engineFile);

    copyFileSync(STAND_IN_ENGINE, copy.engineFile);
    chmodSync(copy.engineFile, 0o755);
    await focusAgain(driver);
    await waitFor('the engine found', async () => /tarvel 0\.1\.0/.test(await text(driver, '.status-tag')));
    assert.equal(await script(driver, `return document.querySelectorAll('.engine-help').length`), 0);
  });
}

test('with a mirror set that fails too, both attempts and both causes are named', async (t) => {
  const port = await closedPort();
  const copy = makeCopy({ config: defaultConfig({ github_proxy: `http://127.0.0.1:${port}/` }) });
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy);
  assert.equal(
    await failedDownload(driver),
    'Download failed: Failed directly and through the mirror: directly: Could not reach api.github.com: the connection ' +
      `was refused or the network is down; through the mirror: Could not reach 127.0.0.1:${port}: the connection was ` +
      'refused or the network is down',
  );
});

test('an engine file on this computer goes in only when it answers as the engine does', async (t) => {
  const copy = makeCopy({ config: defaultConfig() });
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy);
  const install = (path) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__TARVEL__.invoke('install_engine_file', { path: arguments[0] }).then((ok) => done({ ok }), (error) => done({ error }))`,
      path,
    );
  const other = join(copy.root, 'other-program');
  writeFileSync(other, "#!/bin/sh\necho 'hello 1.0'\n", { mode: 0o755 });
  const plain = join(copy.root, 'tarvel');
  copyFileSync(STAND_IN_ENGINE, plain);
  chmodSync(plain, 0o644);

  assert.deepEqual(await install(other), { error: `${other} 没有像 tarvel 引擎那样回答 --version，未替换引擎` });
  assert.deepEqual(await install(plain), { error: `${plain} 不是可执行的普通文件，未替换引擎` });
  assert.equal(existsSync(copy.engineFile), false, 'nothing was put in place');

  assert.deepEqual(await install(STAND_IN_ENGINE), { ok: `${copy.engineFile} (tarvel 0.1.0)` });
  assert.ok(readFileSync(copy.engineFile).equals(readFileSync(STAND_IN_ENGINE)));
  await focusAgain(driver);
  await waitFor('the engine found', async () => /tarvel 0\.1\.0/.test(await text(driver, '.status-tag')));
});
