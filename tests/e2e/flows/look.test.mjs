// What the real webview draws, where the page's own browser tests cannot tell (fonts come from the system).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, launch, makeCopy, openMenuItem, script, waitFor } from '../support/app.mjs';

// Under a Chinese locale the system's "monospace" may be a CJK font whose Latin letters are proportional.
test('the log draws engine lines in a fixed width under a Chinese locale too', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy, { language: 'zh_CN.UTF-8' });
  await waitFor('the log', async () => (await driver.findElements(By.css('.log-box'))).length > 0);
  const widths = await script(driver, `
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

// Chinese labels drawn by a fallback face with the wrong metrics stick out of their boxes.
test('under a Chinese locale the Settings title sits wholly inside its header, and labels are centred', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  const { driver } = await launch(t, copy, { language: 'zh_CN.UTF-8' });
  await openMenuItem(driver, '设置');
  await waitFor('the Settings dialog', async () => (await driver.findElements(By.css('.settings-title'))).length > 0);
  await new Promise((done) => setTimeout(done, 500));
  const boxes = await script(driver, `
    const box = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
    const title = document.querySelector('.settings-title');
    const range = document.createRange();
    range.selectNodeContents(title);
    return { text: title.textContent, glyphs: box(range), header: box(document.querySelector('.settings-header')) };`);
  assert.equal(boxes.text, '设置');
  for (const side of ['top', 'left']) assert.ok(boxes.glyphs[side] >= boxes.header[side], `${side}: ${JSON.stringify(boxes)}`);
  for (const side of ['bottom', 'right']) assert.ok(boxes.glyphs[side] <= boxes.header[side], `${side}: ${JSON.stringify(boxes)}`);

  // Each form label's text (not its box) is centred on its field: at most a pixel apart.
  const offsets = await script(driver, `
    return Array.from(document.querySelectorAll('.config-panel .form-row')).map((row) => {
      const range = document.createRange();
      range.selectNodeContents(row.querySelector('.form-label'));
      const label = range.getBoundingClientRect();
      const field = row.querySelector('.form-control').getBoundingClientRect();
      return Math.abs((label.top + label.bottom) / 2 - (field.top + field.bottom) / 2);
    });`);
  assert.ok(offsets.every((offset) => offset <= 1), `label centres off by ${offsets.join(', ')} px`);
});
