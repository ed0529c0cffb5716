// Every screen as WebKitGTK draws it: each visible control legible in the default dark theme and in
// the light one, and an opened drop-down legible with the window still answering after it.
// Run by hand (tests/e2e/run.sh review/): some controls do not reach 4.5:1 yet, and one session
// through several screens can stall WebKitWebDriver.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SCREENS, legibility, open, openedListFailures, pictures, session } from '../lib/looks.js';

// A few screens per session: one session through every screen once stalled WebKitWebDriver.
const GROUPS = [0, 4, 8].map((start) => SCREENS.slice(start, start + 4)).filter((group) => group.length > 0);

for (const theme of ['dark', 'light']) {
  for (const [groupIndex, group] of GROUPS.entries()) {
    describe(`${group.join(', ')} in the ${theme} theme`, () => {
      let opened;
      before(async () => {
        opened = await session(theme === 'light' ? 'light' : null);
      });
      after(async () => {
        await opened?.started.stop();
      });

      test('every visible control and every opened list reads at 4.5:1 at least, and the window keeps taking clicks', async () => {
        const failures = [];
        for (const [index, screen] of group.entries()) {
          const where = `${theme}-${screen}`;
          await open(opened.driver, screen);
          writeFileSync(join(pictures, `${where}.png`), Buffer.from(await opened.driver.takeScreenshot(), 'base64'));
          failures.push(...(await legibility(opened.driver, where, groupIndex === 0 && index === 0)));
          failures.push(...(await openedListFailures(opened.driver, where)));
        }
        assert.deepEqual(failures, []);
      });
    });
  }
}
