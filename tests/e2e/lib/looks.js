// Screens as WebKitGTK draws them, for the looks checks: opening a screen, reading each control's
// two main colours, and a session in a theme. Pictures go to a folder printed at the start, for a
// reviewer to look at.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { contrast, crop, decodePng, dominantColours } from './png.js';
import { Session, newHome, prepareSettings, waitFor } from './session.js';

// run.sh names one folder for the whole run and prints it; a file run alone makes its own.
export const pictures = process.env.NORVALA_E2E_PICTURES ?? mkdtempSync(join(tmpdir(), 'norvala-looks-'));
mkdirSync(pictures, { recursive: true });
console.log(`screen pictures: ${pictures}`);

// The sidebar's entries in its order; the screens are visited with the system screen early.
const SIDEBAR = ['operator', 'vision', 'studio', 'models', 'translate', 'knowledge', 'library', 'memory', 'system', 'settings'];
const NAVIGATION = ['system', ...SIDEBAR.filter((screen) => screen !== 'system')].filter(
  (screen) => !process.env.LOOKS_ONLY || process.env.LOOKS_ONLY.split(',').includes(screen),
);
export const SCREENS = ['chat', ...NAVIGATION, 'code'];

// The controls to read, each tagged with a number so the driver can find it again. The frame's own
// controls are read on the first screen only.
const TAG_CONTROLS = `
  const withFrame = arguments[0];
  document.querySelectorAll('[data-looks]').forEach((element) => element.removeAttribute('data-looks'));
  const shown = (element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return box.width > 2 && box.height > 2 && style.visibility !== 'hidden' && Number(style.opacity) > 0.5;
  };
  const controls = [...document.querySelectorAll('button, .select, textarea, input:not([type]), input[type=text], input[type=search], input[type=number], input[type=password], input[type=url]')]
    .filter((element) => !element.disabled && shown(element))
    // A button with neither text nor icon (a colour swatch) has nothing to read.
    .filter((element) => element.tagName !== 'BUTTON' || element.innerText.trim() !== '' || element.querySelector('svg, img'))
    .filter((element) => withFrame || !element.closest('.titlebar, .sidebar'));
  return controls.map((element, index) => {
    element.setAttribute('data-looks', String(index));
    const label = (element.getAttribute('title') || element.getAttribute('placeholder') || element.innerText || element.value || '').trim().slice(0, 40);
    return element.tagName.toLowerCase() + (element.className ? '.' + String(element.className).trim().split(/\\s+/).join('.') : '') + (label ? ' "' + label + '"' : '');
  });`;

// WebKitWebDriver answers a screenshot only after the page's next drawn frame, and a page with
// nothing moving draws none, so the command would wait for ever. While the picture is taken, a
// one-pixel mark in the corner, all but transparent, changes every frame.
export async function screenshot(driver) {
  await driver.executeScript(`
    const mark = document.createElement('div');
    mark.id = 'looks-frame-mark';
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
    document.body.append(mark);
    let frame = 0;
    const tick = () => {
      if (!mark.isConnected) return;
      frame += 1;
      mark.style.background = frame % 2 ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  try {
    return Buffer.from(await driver.takeScreenshot(), 'base64');
  } finally {
    await driver.executeScript("document.getElementById('looks-frame-mark')?.remove()");
  }
}

export async function open(driver, screen) {
  if (screen === 'code') {
    await driver.findElement(By.css('.mode-switch button:nth-child(2)')).click();
    await waitFor('the code workspace', async () => (await driver.findElements(By.css('.code-workspace .tree-item'))).length > 0, 15000);
    return;
  }
  if (screen === 'chat') {
    const chatButton = await driver.findElements(By.css('.mode-switch button:first-child'));
    if (chatButton.length) await chatButton[0].click();
    await waitFor('the composer', async () => (await driver.findElements(By.css('.composer textarea'))).length > 0, 15000);
    return;
  }
  const items = await driver.findElements(By.css('.nav-item'));
  const index = SIDEBAR.indexOf(screen);
  await items[index].click();
  await waitFor(`the ${screen} screen`, async () => (await items[index].getAttribute('class')).includes('active'), 15000);
  // Data-driven parts of a screen settle once their first answers are in: the count of its
  // controls stays the same from one look to the next.
  let before = -1;
  await waitFor(`the ${screen} screen to settle`, async () => {
    const now = await driver.executeScript('return document.querySelectorAll("button, input, textarea, .select").length');
    const settled = now === before;
    before = now;
    return settled;
  }, 15000, 300);
}

// Each control is read from a picture of the whole window, cut at the control's box: WebKitWebDriver's
// element pictures come out partly black for controls inside scrolled parts of the page. Controls out
// of view are scrolled in, a batch at a time.
export async function legibility(driver, where, withFrame) {
  const failures = [];
  const names = await driver.executeScript(TAG_CONTROLS, withFrame);
  const unread = new Set(names.keys());
  const scrolled = new Set();
  while (unread.size > 0) {
    const boxes = await driver.executeScript(`
      const scale = devicePixelRatio;
      return [...document.querySelectorAll('[data-looks]')].map((element) => {
        const box = element.getBoundingClientRect();
        const inView = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
        const atPoint = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        const uncovered = atPoint !== null && (element.contains(atPoint) || atPoint.contains(element));
        return { index: Number(element.dataset.looks), inView: inView && uncovered, left: box.left * scale, top: box.top * scale, right: box.right * scale, bottom: box.bottom * scale };
      });`);
    const ready = boxes.filter((box) => box.inView && unread.has(box.index));
    if (ready.length === 0) {
      // The first control not yet read comes into view, or, covered or out of reach, is left out.
      const next = [...unread][0];
      if (scrolled.has(next)) {
        unread.delete(next);
        continue;
      }
      scrolled.add(next);
      await driver.executeScript('document.querySelector(`[data-looks="${arguments[0]}"]`)?.scrollIntoView({ block: "center", inline: "nearest" })', next);
      continue;
    }
    const shot = await screenshot(driver);
    const window = decodePng(shot);
    for (const box of ready) {
      unread.delete(box.index);
      const part = crop(window, box);
      if (part.width < 3 || part.height < 3) continue;
      const { first, second } = dominantColours(part);
      if (!second) continue;
      const ratio = contrast(first, second);
      if (ratio < 4.5) {
        const file = join(pictures, `${where}-control-${box.index}.png`);
        writeFileSync(file, shot);
        failures.push(`${where}: ${names[box.index]}: ${ratio.toFixed(2)}:1 between rgb(${first}) and rgb(${second}) at ${[box.left, box.top, box.right, box.bottom].map(Math.round)} (${file})`);
      }
    }
  }
  return failures;
}

export async function openedListFailures(driver, where) {
  // A screen still settling may redraw its drop-down between finding and clicking it.
  const opened = await waitFor('a drop-down to open', async () => {
    try {
      // A drop-down with nothing chosen has nothing to list (no models yet, for one).
      for (const select of await driver.findElements(By.css('.select:not(:disabled)'))) {
        if (!(await select.isDisplayed()) || (await select.getText()).trim() === '') continue;
        await select.click();
        return 'opened';
      }
      return 'none';
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') return null;
      throw error;
    }
  }, 10000);
  if (opened === 'none') return [];
  const box = await waitFor('the opened list', () =>
    driver.executeScript(`const list = document.querySelector('.select-list');
      if (!list) return null;
      const box = list.getBoundingClientRect();
      return { left: box.left * devicePixelRatio, top: box.top * devicePixelRatio, right: box.right * devicePixelRatio, bottom: box.bottom * devicePixelRatio };`), 5000);
  const shot = await screenshot(driver);
  writeFileSync(join(pictures, `${where}-list.png`), shot);
  const { first, second } = dominantColours(crop(decodePng(shot), box));
  await driver.actions().sendKeys('\uE00C').perform();
  await waitFor('the list closed', async () => (await driver.findElements(By.css('.select-list'))).length === 0, 5000);
  if (!second) return [];
  const ratio = contrast(first, second);
  return ratio < 4.5 ? [`${where}: the opened list: ${ratio.toFixed(2)}:1`] : [];
}

export async function session(theme) {
  const home = newHome();
  // A project with a file, so the code workspace shows its tree, tabs and toolbars.
  const project = join(home, 'project');
  mkdirSync(project);
  writeFileSync(join(project, 'main.py'), 'print("привет")\n');
  const settings = { setup_done: true, code_root: project };
  prepareSettings(home, theme ? { ...settings, theme } : settings);
  const started = await Session.start({ home });
  const driver = await started.in('main');
  await waitFor('the navigation', async () => (await driver.findElements(By.css('.nav-item'))).length > 0, 20000);
  return { started, driver };
}

