// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from './fake-bridge';

const here = dirname(fileURLToPath(import.meta.url));

/** The shell's own fileUrl, taken from its injected script. */
function shellFileUrl(): (path: string) => string {
  const source = readFileSync(resolve(here, '../../src/shell/bridge.js'), 'utf8');
  const body = /function fileUrl\(path\) \{([\s\S]*?)\n {2}\}/.exec(source);
  if (!body) throw new Error('no fileUrl in bridge.js');
  return new Function('path', body[1]) as (path: string) => string;
}

describe('the fake bridge', () => {
  it.each([
    '/home/user/Pictures/cat.png',
    '/home/user/Мои фото/кот 1.png',
    '/tmp/a#b?c%d&e.mp4',
    '/srv/site/index.html',
  ])('makes the same local-file address as the shell for %j', (path) => {
    installFakeBridge({});
    expect(window.norvala.fileUrl(path)).toBe(shellFileUrl()(path));
  });
});
