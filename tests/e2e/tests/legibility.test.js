// Every screen as WebKitGTK draws it: each visible control legible in the default dark theme and in
// the light one, and an opened drop-down legible with the window still answering after it. The
// pictures of every screen go to the folder the run prints.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SCREENS, legibility, open, openedListFailures, pictures, screenshot, session } from '../lib/looks.js';

for (const theme of ['dark', 'light']) {
  describe(`every screen in the ${theme} theme`, () => {
    let opened;
    before(async () => {
      opened = await session(theme === 'light' ? 'light' : null);
    });
    after(async () => {
      await opened?.started.stop();
    });

    test('every visible control and every opened list reads at 4.5:1 at least, and the window keeps taking clicks', async () => {
      const failures = [];
      for (const [index, screen] of SCREENS.entries()) {
        const where = `${theme}-${screen}`;
        await open(opened.driver, screen);
        writeFileSync(join(pictures, `${where}.png`), await screenshot(opened.driver));
        failures.push(...(await legibility(opened.driver, where, index === 0)));
        failures.push(...(await openedListFailures(opened.driver, where)));
      }
      assert.deepEqual(failures, []);
    });
  });
}
