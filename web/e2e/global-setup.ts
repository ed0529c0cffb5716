// Starts one page server over web/dist for every screen test file.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { startPageServer } from './server';

declare module 'vitest' {
  export interface ProvidedContext {
    pagesUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const dist = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
  if (!existsSync(resolve(dist, 'index.html'))) {
    throw new Error(`no built pages in ${dist}: run "npm run build" first`);
  }
  const server = await startPageServer(dist);
  project.provide('pagesUrl', server.url);
  return () => server.close();
}
