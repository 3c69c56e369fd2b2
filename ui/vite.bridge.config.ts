import { defineConfig } from 'vite';

// The bridge script that the desktop program injects into every page: one
// self-contained classic script, stored inside the program beside the
// interface's files (dist-bridge/bridge.js).
export default defineConfig({
  publicDir: false,
  build: {
    outDir: 'dist-bridge',
    emptyOutDir: true,
    target: 'safari16',
    minify: true,
    reportCompressedSize: false,
    lib: {
      entry: 'src/ipc/bridge.ts',
      formats: ['iife'],
      name: 'OrvaneBridge',
      fileName: () => 'bridge.js',
    },
  },
});
