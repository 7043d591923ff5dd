import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Browser suites: headless Debian Chromium against the built front end (build/web).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
    globalSetup: ['./global-setup.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Pages wait on a real pet service and a busy machine: give polled expectations time.
    expect: { poll: { timeout: 10_000 } },
  },
});
