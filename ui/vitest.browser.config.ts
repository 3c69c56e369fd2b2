import { defineConfig } from 'vitest/config';

// The browser tests (browser/): the real interface in headless chromium
// against the test host. Each file starts its own host and browser.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    pool: 'forks',
    // Each worker runs a host and a chromium; ctest counts the four (see
    // tests/CMakeLists.txt). The limits only stop a hung test: every wait
    // inside a test is for a condition.
    maxWorkers: 4,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    expect: { poll: { timeout: 30_000 } },
  },
});
