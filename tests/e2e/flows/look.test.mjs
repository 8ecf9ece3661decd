// What the real webview draws, where the page's own browser tests cannot tell (fonts come from the system).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, launch, makeCopy, waitFor } from '../support/app.mjs';

// Under a Chinese locale the system's "monospace" may be a CJK font whose Latin letters are proportional.
test('the log draws engine lines in a fixed width under a Chinese locale too', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy, { language: 'zh_CN.UTF-8' });
  await waitFor('the log', async () => (await driver.findElements(By.css('.log-box'))).length > 0);
  const widths = await driver.executeScript(`
    const box = document.querySelector('.log-box');
    const width = (sample) => {
      const probe = document.createElement('span');
      probe.style.cssText = 'position: absolute; white-space: pre';
      probe.textContent = sample;
      box.appendChild(probe);
      const measured = probe.getBoundingClientRect().width;
      probe.remove();
      return measured;
    };
    return { narrow: width('iiiiiiiiii'), wide: width('MMMMMMMMMM') };`);
  assert.equal(widths.narrow, widths.wide, `ten i are ${widths.narrow}px wide, ten M ${widths.wide}px`);
});
