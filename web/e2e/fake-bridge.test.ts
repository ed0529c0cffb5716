// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from './fake-bridge';

const here = dirname(fileURLToPath(import.meta.url));

/** The shell's own fileUrl, taken from its injected script, with its media server's address. */
function shellFileUrl(mediaServer = ''): (path: string) => string {
  const source = readFileSync(resolve(here, '../../src/shell/bridge.js'), 'utf8');
  const body = /function fileUrl\(path\) \{([\s\S]*?)\n {2}\}/.exec(source);
  if (!body) throw new Error('no fileUrl in bridge.js');
  const fileUrl = new Function('mediaServer', 'path', body[1]) as (server: string, path: string) => string;
  return (path) => fileUrl(mediaServer, path);
}

describe('the fake bridge', () => {
  it.each([
    '/home/user/Pictures/cat.png',
    '/home/user/Мои фото/кот 1.png',
    '/tmp/a#b?c%d&e.mp4',
    '/srv/site/index.html',
  ])('makes the same local-file address as a shell without its media server for %j', (path) => {
    installFakeBridge({});
    expect(window.norvala.fileUrl(path)).toBe(shellFileUrl()(path));
  });
});

describe('the shell\'s file addresses', () => {
  const server = 'http://127.0.0.1:4321/' + 'ab'.repeat(32);
  it.each([
    ['/home/user/Видео/клип 1.webm', server + '/home/user/%D0%92%D0%B8%D0%B4%D0%B5%D0%BE/%D0%BA%D0%BB%D0%B8%D0%BF%201.webm'],
    ['/tmp/a#b?c%d&e.MP4', server + '/tmp/a%23b%3Fc%25d%26e.MP4'],
    ['/music/song.flac', server + '/music/song.flac'],
    ['/home/user/cat.png', 'norvala-file://localhost/home/user/cat.png'],
    ['/srv/site/index.html', 'norvala-file://localhost/srv/site/index.html'],
    ['/srv/webm/notes.txt', 'norvala-file://localhost/srv/webm/notes.txt'],
  ])('send audio and video to the loopback server and the rest to the local-file scheme: %j', (path, url) => {
    expect(shellFileUrl(server)(path)).toBe(url);
  });
});
