import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { iconSprite } from './vite-plugins/iconSprite.ts';

const here = dirname(fileURLToPath(import.meta.url));

// One entry per window; the shell embeds dist/ and serves it on its own scheme.
export default defineConfig({
  plugins: [react(), iconSprite('index.html')],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKitGTK does not reuse module preloads and warns on each page that they went unused.
    modulePreload: false,
    // The studio's chunk carries three.js (about 640 kB); it loads only when the studio opens.
    chunkSizeWarningLimit: 800,
    rollupOptions: {
      input: {
        index: resolve(here, 'index.html'),
        island: resolve(here, 'island.html'),
        overlay: resolve(here, 'overlay.html'),
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'e2e/**/*.test.ts', 'vite-plugins/**/*.test.ts'],
    // A document costs about half a second per file to set up: only the files that draw or read one
    // ask for it, with `// @vitest-environment happy-dom` at their top.
    environment: 'node',
  },
});
