import { defineConfig } from 'vitest/config';

// The browser tests (browser/): the real interface in headless chromium
// against the test host. Each file starts its own host and browser.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    pool: 'forks',
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
