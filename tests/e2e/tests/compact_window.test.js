// At the compact size every control of the chat and the code workspace stays inside the window.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { open, pictures, screenshot, session } from '../lib/looks.js';
import { waitFor } from '../lib/session.js';

describe('the compact window', () => {
  let opened;
  before(async () => {
    opened = await session(null);
  });
  after(async () => {
    await opened?.started.stop();
  });

  test('keeps every visible control of the chat and the code workspace inside the window, none over another', async () => {
    const { driver } = opened;
    await driver.findElement(By.css('.compact-btn')).click();
    await waitFor('the compact size', async () => (await driver.executeScript('return innerWidth')) <= 440, 10000);
    const outside = [];
    for (const screen of ['chat', 'code']) {
      await open(driver, screen);
      writeFileSync(join(pictures, `compact-${screen}.png`), await screenshot(driver));
      outside.push(
        ...(await driver.executeScript(`
          const screen = arguments[0];
          const width = innerWidth;
          const height = innerHeight;
          const controls = [...document.querySelectorAll('button, .select, input, textarea, h1, h2')].filter((element) => {
            const box = element.getBoundingClientRect();
            return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
          });
          const scrolls = (element) => {
            for (let up = element.parentElement; up; up = up.parentElement) {
              if (/(auto|scroll)/.test(getComputedStyle(up).overflowY)) return true;
            }
            return false;
          };
          const name = (element) => element.tagName.toLowerCase() + '.' + String(element.className).trim().split(/\\s+/).join('.') + ' "' + (element.getAttribute('title') || element.innerText || '').trim().slice(0, 30) + '"';
          const found = [];
          for (const element of controls) {
            const box = element.getBoundingClientRect();
            if (box.left < -0.5 || box.right > width + 0.5 || (!scrolls(element) && (box.top < -0.5 || box.bottom > height + 0.5))) {
              found.push(screen + ': ' + name(element) + ' at ' + [box.left, box.top, box.right, box.bottom].map(Math.round).join(','));
            }
          }
          const banner = document.querySelector('.model-banner, .no-model-banner');
          const heading = document.querySelector('.welcome h1, .welcome h2');
          if (banner && heading) {
            const a = banner.getBoundingClientRect();
            const b = heading.getBoundingClientRect();
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) found.push(screen + ': the model banner covers the welcome heading');
          }
          return found;`, screen)),
      );
    }
    assert.deepEqual(outside, []);
  });
});
