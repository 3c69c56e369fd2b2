import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// The interface the desktop program stores inside itself: dist/ holds the
// page, its hashed scripts and style sheets, and the files of public/ (the
// logo and the fonts, which the build makes from Debian's font packages).
export default defineConfig(({ mode }) => ({
  plugins: [svelte()],
  base: '/',
  // Component tests mount views in jsdom, so Svelte's browser build is used
  // there too.
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'safari16',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    // The suite runs beside the other tests of ctest, often on a loaded
    // machine: a few workers (ctest counts them, see tests/CMakeLists.txt),
    // and a per-test limit that only a hung test reaches. The long table
    // tests take about a second on a quiet machine.
    maxWorkers: 4,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
}));
