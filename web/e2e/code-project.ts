// A project folder inside the page for the code workspace's screen tests: `code_list`,
// `code_read` and `code_write` answer from `window.__project` (relative path → text), each call
// logged like the fake bridge's own. The other code commands keep their scripted replies.
declare global {
  interface Window {
    __project: Record<string, string>;
  }
}

export function installFakeProject(files: Record<string, string>): void {
  window.__project = { ...files };
  const bridge = window.norvala;
  const scripted = bridge.invoke.bind(bridge);
  const log = (name: string, args: unknown) =>
    window.__fake.calls.push({ name, args: JSON.parse(JSON.stringify(args)), at: Date.now() });

  const listing = (rel: string) => {
    const prefix = rel === '' ? '' : rel + '/';
    const found = new Map<string, { name: string; path: string; dir: boolean }>();
    for (const path of Object.keys(window.__project)) {
      if (!path.startsWith(prefix)) continue;
      const rest = path.slice(prefix.length);
      const name = rest.split('/')[0];
      const dir = rest.includes('/');
      found.set(name, { name, path: prefix + name, dir: dir || found.get(name)?.dir === true });
    }
    return [...found.values()].sort(
      (a, b) => Number(b.dir) - Number(a.dir) || a.name.toLowerCase().localeCompare(b.name.toLowerCase()),
    );
  };

  bridge.invoke = (cmd, args = {}) => {
    const a = args as { rel?: string; content?: string };
    if (cmd === 'code_list') {
      log(cmd, args);
      return Promise.resolve(listing(a.rel ?? ''));
    }
    if (cmd === 'code_read') {
      log(cmd, args);
      const text = window.__project[a.rel ?? ''];
      return text === undefined ? Promise.reject('Файл не найден: ' + a.rel) : Promise.resolve(text);
    }
    if (cmd === 'code_write') {
      log(cmd, args);
      window.__project[a.rel ?? ''] = a.content ?? '';
      return Promise.resolve(null);
    }
    return scripted(cmd, args);
  };
}
