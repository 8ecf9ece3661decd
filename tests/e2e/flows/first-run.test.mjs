// First run: no engine and no stored options.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launch, makeCopy, script, text, waitFor, waitForToast } from '../support/app.mjs';

test('first run: the engine is not installed and nothing is written until something changes', async (t) => {
  const copy = makeCopy();
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy);

  await waitFor('the engine tag', async () => (await text(driver, '.status-tag')).includes('Engine Not Installed'));
  await waitForToast(driver, 'Engine not installed, click to download');
  // The options scroll up and down only: no sideways scrollbar eats the panel's bottom edge.
  const scrollbarHeight = await script(
    driver,
    "const panel = document.querySelector('.config-panel'); return panel.offsetHeight - panel.clientHeight;",
  );
  assert.equal(scrollbarHeight, 0, 'the options panel shows a horizontal scrollbar');
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(copy.readConfig(), null, 'config.json must not exist before a change');
});
