import { defineConfig } from 'vitest/config';

// Screen tests: the built pages in headless Chromium against the fake bridge.
export default defineConfig({
  test: {
    include: ['e2e/**/*.screen.ts'],
    environment: 'node',
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
