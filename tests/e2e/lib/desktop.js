// What the tray and shortcut tests need of the desktop around the program: a tray host's watcher
// of their own, D-Bus calls to the program's tray item, another program holding a key, and the X
// server's view of the windows. Every wait here has a time limit.
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { patience, root, waitFor, x11 } from './session.js';

const supportPrograms = process.env.NORVALA_SUPPORT_PROGRAMS ?? join(root, 'build/release/tests');

// A running support program whose standard output is kept line by line.
export class SupportProgram {
  constructor(name, args) {
    this.lines = [];
    this.errors = '';
    this.process = spawn(join(supportPrograms, name), args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let pending = '';
    this.process.stdout.setEncoding('utf8').on('data', (chunk) => {
      pending += chunk;
      const parts = pending.split('\n');
      pending = parts.pop();
      this.lines.push(...parts);
    });
    this.process.stderr.setEncoding('utf8').on('data', (chunk) => {
      this.errors += chunk;
    });
  }

  get ended() {
    return this.process.exitCode !== null || this.process.signalCode !== null;
  }

  async stop() {
    if (this.ended) return;
    this.process.kill('SIGTERM');
    await waitFor(`${this.process.spawnfile} to end`, () => this.ended, 5000);
  }
}

// org.kde.StatusNotifierWatcher on the session bus; `registrations` are the items that registered.
export class Watcher extends SupportProgram {
  static async start() {
    const watcher = new Watcher('status-notifier-watcher', []);
    await waitFor('the watcher to own its name', () => {
      if (watcher.ended) throw new Error(`the watcher ended: ${watcher.errors}`);
      return watcher.lines.includes('ready');
    });
    return watcher;
  }

  get registrations() {
    return this.lines
      .filter((line) => line.startsWith('registered '))
      .map((line) => {
        const [, sender, service] = line.split(' ');
        return { sender, service };
      });
  }
}

// Another X client holding Ctrl+Alt+`key`; answers null when the X server refused the grab
// because some client already holds that combination.
export async function grabKey(key) {
  const grab = new SupportProgram('key-grab', [key]);
  await waitFor(`key-grab ${key} to answer`, () => grab.ended || grab.lines.includes('grabbed'));
  if (!grab.ended) return grab;
  if (!grab.errors.includes('already grabbed')) throw new Error(`key-grab ${key}: ${grab.errors}`);
  return null;
}

// One method call on the session bus through gdbus; answers its output in GVariant text.
export function busCall(destination, path, method, ...args) {
  const result = spawnSync(
    'gdbus',
    ['call', '--session', '--dest', destination, '--object-path', path, '--method', method, '--', ...args],
    { encoding: 'utf8', timeout: 10000 * patience },
  );
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`gdbus ${method}: ${result.stderr}`);
  return result.stdout.trim();
}

// The program's tray item as the watcher learned it.
export class TrayItem {
  constructor(service) {
    this.service = service;
  }

  property(name) {
    return busCall(this.service, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  }

  call(method, ...args) {
    return busCall(this.service, '/StatusNotifierItem', `org.kde.StatusNotifierItem.${method}`, ...args);
  }

  menuPath() {
    return /objectpath '([^']+)'/.exec(this.property('Menu'))[1];
  }

  // The menu's items in order: id, label and the properties it sets.
  menu() {
    const layout = busCall(this.service, this.menuPath(), 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    return [...layout.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)].map(([, id, properties]) => ({
      id: Number(id),
      label: /'label': <'([^']*)'>/.exec(properties)?.[1],
      properties,
    }));
  }

  click(id) {
    busCall(this.service, this.menuPath(), 'com.canonical.dbusmenu.Event', String(id), 'clicked', '<0>', '0');
  }
}

export function activeWindowName() {
  const active = x11('xdotool', ['getactivewindow', 'getwindowname']);
  return active.status === 0 ? active.stdout.trim() : null;
}

// A window's place on screen as the X server has it.
export function windowPosition(windowId) {
  const shell = x11('xdotool', ['getwindowgeometry', '--shell', windowId]).stdout;
  return { x: Number(/^X=(-?\d+)$/m.exec(shell)[1]), y: Number(/^Y=(-?\d+)$/m.exec(shell)[1]) };
}

// A window's size on screen as the X server has it.
export function windowSize(windowId) {
  const shell = x11('xdotool', ['getwindowgeometry', '--shell', windowId]).stdout;
  return { width: Number(/^WIDTH=(\d+)$/m.exec(shell)[1]), height: Number(/^HEIGHT=(\d+)$/m.exec(shell)[1]) };
}

// The window manager's client windows from bottom to top, as decimal ids like xdotool's.
export function stackingOrder() {
  const root = x11('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']).stdout;
  return [...root.matchAll(/0x[0-9a-f]+/gi)].map(([id]) => String(Number.parseInt(id, 16)));
}

export function pressKeys(combination) {
  const pressed = x11('xdotool', ['key', combination]);
  if (pressed.status !== 0) throw new Error(`xdotool key ${combination}: ${pressed.stderr}`);
}

// The fake model server with a script (tests/support/fake_model_server.cpp reads it); answers
// the running server and its address.
export async function startFakeModelServer(scriptPath) {
  const server = new SupportProgram('fake-model-server', ['--port', '0', '--script', scriptPath]);
  const port = await waitFor('the fake model server to listen', () => {
    if (server.ended) throw new Error(`the fake model server ended: ${server.errors}`);
    return server.lines[0];
  });
  return { server, url: `http://127.0.0.1:${port}` };
}

// The test client's input mode (x11-probe --input): two framed windows, the main one titled
// "Окно ввода Norvala" with an entry that holds what is typed into it. `entry` is that text as the
// client last logged it; `events` everything it logged, in order.
export class InputProbe {
  static async start() {
    const probe = new InputProbe();
    probe.ready = await waitFor('the input client to show its windows', () => {
      if (probe.ended) throw new Error(`the input client ended: ${probe.errors}`);
      return probe.events.find((event) => event.kind === 'ready');
    }, 20000);
    return probe;
  }

  constructor() {
    this.events = [];
    this.errors = '';
    // It reads requests on fd 3 and ends when that closes.
    this.process = spawn(join(supportPrograms, 'x11-probe'), ['--input'], { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] });
    let pending = '';
    this.process.stdout.setEncoding('utf8').on('data', (chunk) => {
      pending += chunk;
      const parts = pending.split('\n');
      pending = parts.pop();
      this.events.push(...parts.map((line) => JSON.parse(line)));
    });
    this.process.stderr.setEncoding('utf8').on('data', (chunk) => {
      this.errors += chunk;
    });
  }

  get ended() {
    return this.process.exitCode !== null || this.process.signalCode !== null;
  }

  get entry() {
    return this.events.filter((event) => event.kind === 'entry').at(-1)?.text ?? '';
  }

  async stop() {
    if (this.ended) return;
    this.process.kill('SIGTERM');
    await waitFor('the input client to end', () => this.ended, 5000);
  }
}
