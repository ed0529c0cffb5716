// Serves the built pages on loopback with the same Content-Security-Policy the shell's page
// scheme sends, so a page that would break under the real policy breaks here too.
import { createServer, type Server } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

/** The shell's local-file scheme, from which pages may load pictures and media. */
export const LOCAL_FILE_SCHEME = 'norvala-file:';

// Word for word the policy of the shell's page scheme; a test holds the two together.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  `img-src 'self' ${LOCAL_FILE_SCHEME} data: blob:`,
  `media-src 'self' ${LOCAL_FILE_SCHEME} data: blob:`,
  "font-src 'self' data:",
  `frame-src 'self' ${LOCAL_FILE_SCHEME} blob: data:`,
  "object-src 'none'",
  "base-uri 'self'",
  "frame-ancestors 'none'",
].join('; ');

const MIME_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function startPageServer(root: string): Promise<PageServer> {
  const server: Server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    const file = normalize(join(root, path === '/' ? '/index.html' : path));
    const inside = file.startsWith(root.endsWith(sep) ? root : root + sep);
    try {
      if (!inside || !(await stat(file)).isFile()) throw new Error('not a page file');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': MIME_TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': CONTENT_SECURITY_POLICY,
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Security-Policy': CONTENT_SECURITY_POLICY });
      response.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
