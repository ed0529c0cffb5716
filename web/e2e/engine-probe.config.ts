// Builds e2e/engine-probe.ts into test-results/engine-probe/engine-probe.js, a classic script.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));

export const ENGINE_PROBE_SCRIPT = resolve(here, '..', 'test-results', 'engine-probe', 'engine-probe.js');

export default defineConfig({
  logLevel: 'warn',
  build: {
    outDir: dirname(ENGINE_PROBE_SCRIPT),
    emptyOutDir: true,
    lib: {
      entry: resolve(here, 'engine-probe.ts'),
      formats: ['iife'],
      name: 'NorvalaEngineProbe',
      fileName: () => 'engine-probe.js',
    },
  },
});
