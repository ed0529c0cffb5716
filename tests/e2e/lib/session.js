// Starts the real program through WebKitWebDriver, one fresh HOME per session, and offers the
// few helpers the tests share. Every wait here has a time limit.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { FocusHolder, plainDesktop, plainEnvironment } from './plain_desktop.js';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '../../..');
export const program = process.env.NORVALA_PROGRAM ?? join(root, 'build/release/src/shell/norvala');
const wrapper = join(here, '..', 'norvala-session.sh');

export const titles = { main: 'Norvala', island: 'Norvala Island', overlay: 'Norvala Overlay' };

export function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

// Every time limit below is written for an idle machine and stretched by this much: a machine
// busy with other work takes several times longer, and a limit only ends a wait that failed.
export const patience = 5;

// Polls `check` until it answers something truthy; fails with `what` after `timeoutMs` stretched.
export async function waitFor(what, check, timeoutMs = 10000, everyMs = 100) {
  const ceiling = timeoutMs * patience;
  const end = Date.now() + ceiling;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ceiling} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

function freePort() {
  return new Promise((done, failed) => {
    const server = createServer();
    server.once('error', failed);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// The XDG environment of a session's HOME, as the wrapper sets it.
/** The first element of `css` whose shown text holds `text`, once the page shows one. Toasts and
 * rows come and go while they are read: one gone meanwhile is looked for again. */
export async function findShown(driver, css, text = '', timeoutMs = 15000) {
  return waitFor(`${css} ${text}`, async () => {
    try {
      for (const element of await driver.findElements(By.css(css))) {
        if ((await element.getText()).includes(text)) return element;
      }
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError') throw error;
    }
    return null;
  }, timeoutMs);
}

/** The text content of every element of `css`, in page order. */
export function textsOf(driver, css) {
  return driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((element) => element.textContent)', css);
}

export async function clickShown(driver, css, text = '') {
  await (await findShown(driver, css, text)).click();
}

/** Picks `value` from the page's drawn drop-down `css` as a user does: a click on its button
 * opens the listbox, a click on the row with that value closes it. The button is brought into
 * sight first, and a screen that redraws the drop-down meanwhile (a poll's answer) only has the
 * pick tried again, until the button shows the value. */
export async function pickInSelect(driver, css, value, timeoutMs = 15000) {
  const row = `.select-list [role=option][data-value="${value}"]`;
  await waitFor(`${value} picked in ${css}`, async () => {
    try {
      const button = await findShown(driver, css, '', timeoutMs);
      if ((await button.getAttribute('data-value')) === String(value)) return true;
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', button);
      if ((await button.getAttribute('aria-expanded')) !== 'true') await button.click();
      await (await findShown(driver, row, '', timeoutMs)).click();
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError') throw error;
    }
    return false;
  }, timeoutMs);
}

export function sessionEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
}

export function newHome() {
  return mkdtempSync(join(tmpdir(), 'norvala-e2e-'));
}

export class Session {
  constructor(home, driverProcess, driver) {
    this.home = home;
    this.driverProcess = driverProcess;
    this.driver = driver;
    this.handles = new Map();
  }

  // `env`: variables the program gets besides its session's HOME and XDG folders.
  // On a loaded machine WebKit now and then replaces a page's web process while the program
  // starts; the program loads its pages again, but the driver ends its session with the process.
  // Such a start is made again, on the same HOME, once the lost one has ended.
  static async start({ home = newHome(), prompts = 'dismiss and notify', env = {} } = {}) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await Session.startOnce({ home, prompts, env });
      } catch (error) {
        if (error.name !== 'NoSuchSessionError' || attempt === 3) throw error;
        rmSync(join(home, 'exit-code'), { force: true });
      }
    }
  }

  static async startOnce({ home, prompts, env }) {
    const port = await freePort();
    const programEnv = plainDesktop ? plainEnvironment(process.env, env) : { ...process.env, ...env };
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...programEnv, NORVALA_E2E_HOME: home, NORVALA_E2E_PROGRAM: program },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const url = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver to listen', async () => {
      try {
        return (await fetch(`${url}/status`)).ok;
      } catch {
        return false;
      }
    });
    const capabilities = new Capabilities()
      .set('webkitgtk:browserOptions', { binary: wrapper, args: ['--automation'] })
      .set('unhandledPromptBehavior', prompts);
    let driver;
    try {
      driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    } catch (error) {
      driverProcess.kill('SIGTERM');
      throw error;
    }
    const session = new Session(home, driverProcess, driver);
    // A start that fails halfway must not leave the program and the driver running: the test
    // file's `after` never sees this session, and the live children would keep the run waiting.
    try {
      await driver.manage().setTimeouts({ script: 10000 * patience, pageLoad: 15000 * patience });
      await session.findWindows();
      if (plainDesktop) await session.loseFocus();
    } catch (error) {
      await session.stop();
      throw error;
    }
    return session;
  }

  get dataFolder() {
    return join(this.home, 'data', 'app.norvala.desktop');
  }

  get pid() {
    return Number(readFileSync(join(this.home, 'pid'), 'utf8'));
  }

  log(name) {
    const path = join(this.home, name);
    return existsSync(path) ? readFileSync(path, 'utf8') : '';
  }

  // Each window's handle, by the title its page gives it.
  // A page still loading can refuse the title for a moment, so the look repeats until all three
  // are known.
  async findWindows() {
    const found = async () => {
      for (const handle of await this.driver.getAllWindowHandles()) {
        if ([...this.handles.values()].includes(handle)) continue;
        try {
          await this.driver.switchTo().window(handle);
          const title = await this.driver.getTitle();
          for (const [label, wanted] of Object.entries(titles)) {
            if (title === wanted) this.handles.set(label, handle);
          }
        } catch {
          // Looked at again on the next round.
        }
      }
      return Object.keys(titles).every((label) => this.handles.has(label));
    };
    await waitFor('the pages of main, island and overlay', found, 30000, 200);
  }

  // Another program takes the focus from the first window, as on a desktop where the user went on
  // working elsewhere while it started.
  async loseFocus() {
    this.focusHolder = await FocusHolder.start();
    this.focusHolder.take();
  }

  async in(label) {
    await this.driver.switchTo().window(this.handles.get(label));
    await waitFor(`the bridge in ${label}`, () => this.driver.executeScript('return typeof window.norvala === "object"'));
    return this.driver;
  }

  // Runs `body` (an async function's source taking `args`) in the window's page and answers
  // {ok} or {err} with what it resolved or rejected with.
  async run(label, body, args = {}) {
    const driver = await this.in(label);
    return driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (args) => { ${body} })(arguments[0]).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
      args,
    );
  }

  async stop() {
    this.focusHolder?.stop();
    try {
      await this.driver.quit();
    } catch {
      // The program may have ended already (a test closed it).
    }
    this.driverProcess.kill('SIGTERM');
    await waitFor('WebKitWebDriver to end', () => this.driverProcess.exitCode !== null || this.driverProcess.signalCode !== null, 10000);
    await this.endProgram();
  }

  // The driver ends the program only through a live session. One it has lost (a start that
  // failed halfway on a loaded machine) would go on running beside the next test's program.
  async endProgram() {
    let pid;
    try {
      pid = this.pid;
    } catch {
      return;
    }
    const running = () => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
    for (const signal of [null, 'SIGTERM', 'SIGKILL']) {
      if (signal && running()) process.kill(pid, signal);
      try {
        await waitFor('the program to end', () => !running(), 10000);
        return;
      } catch {
        // Asked more firmly next.
      }
    }
  }
}

// The program run directly (not through the driver) on a session's HOME: answers its exit code
// and output, or fails after the time limit.
export function runProgram(home, args = [], timeoutMs = 20000) {
  const result = spawnSync(program, args, { env: sessionEnv(home), timeout: timeoutMs * patience, encoding: 'utf8' });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// X11 helpers (xdotool, wmctrl) on the test display.
export function x11(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 10000 * patience });
  if (result.error) throw result.error;
  return result;
}

export function visibleWindow(title) {
  const found = x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
  return found.status === 0 ? found.stdout.trim().split('\n')[0] : null;
}

// Answers the open file dialog the way a user would: type the path into it and press Enter.
// A loaded machine may open the location field late and lose the first keys, so the whole entry
// is typed again while the dialog stays open.
export async function pickInDialog(path) {
  const dialog = await waitFor('the file dialog', () => visibleWindow('Открыть'), 10000);
  for (let attempt = 1; ; attempt += 1) {
    if (attempt > 1 && !visibleWindow('Открыть')) return;
    // Keys go through XTest to the focused window: GTK ignores events sent to a window directly.
    x11('xdotool', ['windowactivate', '--sync', dialog]);
    x11('xdotool', ['key', 'ctrl+l']);
    await sleep(300 * attempt);
    x11('xdotool', ['key', 'ctrl+a']);
    x11('xdotool', ['type', '--delay', '5', path]);
    await sleep(300 * attempt);
    x11('xdotool', ['key', 'Return']);
    try {
      await waitFor('the file dialog to close', () => !visibleWindow('Открыть'), 10000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

export const headless = process.env.NORVALA_HEADLESS ?? join(root, 'build/release/src/norvala-headless');

// Stores `value` as the session's settings through the windowless host, before the program starts.
export function prepareSettings(home, value) {
  mkdirSync(sessionEnv(home).XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const line = JSON.stringify({ id: 1, cmd: 'save_settings', args: { value } });
  const result = spawnSync(headless, [], { env: sessionEnv(home), input: `${line}\n`, encoding: 'utf8', timeout: 20000 * patience });
  if (result.error) throw result.error;
  const reply = result.stdout.split('\n').filter(Boolean).map((text) => JSON.parse(text)).find((m) => m.id === 1);
  if (!reply || 'err' in reply) throw new Error(`the headless host did not store the settings: ${result.stdout}${result.stderr}`);
}
