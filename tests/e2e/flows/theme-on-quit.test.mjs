// A theme toggled just before quitting is still there at the next start.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launch, makeCopy, processGone, programPid, script, waitFor } from '../support/app.mjs';
import { trayMenu } from '../support/tray.mjs';

const storedTheme = (driver) => script(driver, 'return localStorage.getItem("theme")');

// The page writes its storage a moment after a change; quitting at once must not lose it.
test('a theme toggled right before the tray quit comes back after a restart, every time', async (t) => {
  const copy = makeCopy({ engine: true });
  t.after(() => copy.remove());
  let expected = 'light';
  for (let round = 1; round <= 6; round++) {
    const session = await launch(t, copy);
    const { driver } = session;
    assert.equal((await storedTheme(driver)) ?? 'light', expected, `round ${round}: the theme chosen before the last quit`);
    const program = programPid(copy.program);
    const tray = await trayMenu(program);
    const toggled = await script(driver, `
      document.querySelector('.theme-toggle-btn').click();
      return localStorage.getItem('theme');`);
    assert.equal(toggled, expected === 'light' ? 'dark' : 'light', `round ${round}: the toggle took effect`);
    expected = toggled;
    await tray.click('Quit');
    await waitFor('the program to end', () => processGone(program), 10000);
    await session.quit();
  }
});
