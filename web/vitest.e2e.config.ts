import { defineConfig } from 'vitest/config';

// Screen tests: the built pages in headless Chromium against the fake bridge.
// The files that listen to a fake microphone run last, by themselves: its sound is played in real
// time, and with every other file's browser beside them a busy machine would lose frames of it.
const LISTENING = ['e2e/voice.screen.ts', 'e2e/chat-voice.screen.ts'];

export default defineConfig({
  test: {
    environment: 'node',
    globalSetup: ['e2e/global-setup.ts'],
    // Ceilings, not waits: a test ends as soon as its conditions hold, and a machine busy with
    // other work may take many times longer than an idle one to get there.
    testTimeout: 120000,
    hookTimeout: 180000,
    expect: { poll: { timeout: 30000 } },
    projects: [
      { extends: true, test: { name: 'screens', include: ['e2e/**/*.screen.ts'], exclude: LISTENING, sequence: { groupOrder: 0 } } },
      { extends: true, test: { name: 'listening', include: LISTENING, sequence: { groupOrder: 1 } } },
    ],
  },
});
