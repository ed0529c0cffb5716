import { defineConfig } from 'vitest/config';

// Benchmarks of the pages (not tests): the built pages in headless Chromium against the fake bridge.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 300000,
    hookTimeout: 60000,
  },
});
