// @vitest-environment node
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { startPageServer } from './server';

const here = dirname(fileURLToPath(import.meta.url));

/** The page policy of the shell's scheme handler: its adjacent string literals joined. */
function shellPagePolicy(): string {
  const source = readFileSync(resolve(here, '../../src/shell/schemes.cpp'), 'utf8');
  const declaration = /page_policy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(source);
  if (!declaration) throw new Error('no page_policy in schemes.cpp');
  return [...declaration[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');
}

describe('the screen tests\' page server', () => {
  it('sends exactly the shell\'s page policy, with pages and with a 404', async () => {
    const root = mkdtempSync(resolve(tmpdir(), 'pages-'));
    writeFileSync(resolve(root, 'index.html'), '<!doctype html>');
    const server = await startPageServer(root);
    try {
      const expected = shellPagePolicy();
      expect(expected).toContain("frame-ancestors 'none'");
      for (const [path, status] of [['/index.html', 200], ['/missing.js', 404]] as const) {
        const response = await fetch(server.url + path);
        expect(response.status).toBe(status);
        expect(response.headers.get('content-security-policy')).toBe(expected);
      }
    } finally {
      await server.close();
    }
  });
});
