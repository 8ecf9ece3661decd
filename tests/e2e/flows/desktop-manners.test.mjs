// Desktop manners of the real program: nothing serious for the WCAG rule engine in either theme (the scrolled
// log box included), and a start in the tray on a desktop without one that shows the window and says why.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { By, answered, click, launch, logLines, makeCopy, script, sharingCopy, waitFor } from '../support/app.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function seriousProblems(driver) {
  await script(driver, axeSource);
  const results = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] })
      .then((r) => done({ violations: r.violations, passes: r.passes.map((p) => p.id) }), (e) => done({ error: String(e) }));
  `);
  assert.equal(results.error, undefined);
  return {
    passes: results.passes,
    found: results.violations
      .filter((rule) => rule.impact === 'serious' || rule.impact === 'critical')
      .flatMap((rule) => rule.nodes.map((node) => `${rule.id} ${node.target.join(' ')}: ${node.failureSummary}`)),
  };
}

test('the WCAG rules find nothing serious in the real program, light and dark, the full log box included', async (t) => {
  const { copy } = await sharingCopy(t);
  // Enough engine lines that the log box scrolls, which is what makes it need the keyboard.
  const { driver } = await launch(t, copy, { env: { TARVEL_STAND_IN_FLOOD: '120' } });
  await click(driver, '.btn-start');
  await waitFor('the running card', async () => (await driver.findElements(By.css('.status-card.running'))).length > 0);
  await waitFor('a log that scrolls', () =>
    driver.executeScript('const box = document.querySelector(".log-box"); return box.scrollHeight > box.clientHeight'));

  const box = await answered(driver.findElement(By.css('.log-box')), 'finding the log');
  assert.equal(await answered(box.getAttribute('role'), 'reading the log role'), 'log');
  assert.equal(await answered(box.getAttribute('tabindex'), 'reading the log tabindex'), '0');
  assert.ok(await script(driver, 'return document.querySelector(".log-box").getAttribute("aria-labelledby") !== null'));

  for (const theme of ['light', 'dark']) {
    if (theme === 'dark') await click(driver, '.theme-toggle-btn');
    await new Promise((r) => setTimeout(r, 500)); // the theme's colour transitions end
    const { passes, found } = await seriousProblems(driver);
    assert.deepEqual(found, [], theme);
    assert.ok(passes.includes('scrollable-region-focusable'), `${theme}: the log box was not checked as scrollable`);
  }
});

test('a start in the tray on a desktop without one shows the window and says why, once', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  // launch() returns once the window is shown and focused: with --hidden only the missing tray does that.
  const { driver } = await launch(t, copy, { args: ['--hidden'] });
  const said = await waitFor('the notice in the log', async () =>
    (await logLines(driver)).filter((line) => line.includes('shows no tray icons')));
  assert.equal(said.length, 1, said.join('\n'));
});
