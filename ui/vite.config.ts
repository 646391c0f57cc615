import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The core's loopback server; the dev server forwards the live channels to it.
const core = process.env.KAVRO_CORE_ORIGIN ?? 'http://127.0.0.1:47800';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The desktop webviews (WebKitGTK, WebView2) all draw oklch() natively; keep the colours exact
    // instead of letting the minifier approximate them.
    target: ['es2022', 'chrome111', 'safari16.4', 'firefox115'],
    cssTarget: ['chrome111', 'safari16.4', 'firefox115'],
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        // One application script plus one shared library script, as the bundle expects.
        manualChunks(id) {
          return id.includes('node_modules') ? 'vendor' : undefined;
        },
      },
    },
  },
  server: {
    host: '127.0.0.1',
    port: 3020,
    strictPort: true,
    proxy: {
      '/control': { target: core, ws: true },
      '/overlay': { target: core, ws: true },
      '/media': { target: core },
      '/session': { target: core },
      '/way-in': { target: core },
    },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'dev/**/*.test.mjs'],
    environment: 'node',
  },
});
