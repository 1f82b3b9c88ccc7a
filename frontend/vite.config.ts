import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { noInlineScript } from './build/no-inline-script';

// One HTML entry per native window, with the name of its entry module.
const pages: Record<string, string> = { index: 'main', overlay: 'overlay', copilot: 'copilot', scrivo: 'scrivo', shield: 'shield' };

// Shared code gets stable module names: the binding layer and the renderer.
function chunkOf(id: string): string | undefined {
  if (/\/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react-dom';
  // The lazy-load helper too: left to itself it lands in whichever chunk
  // loads something lazily first (the writing check's), and every page
  // would load that chunk at start.
  if (/\/src\/(shortcuts|platform|shell)\//.test(id) || id.includes('vite/preload-helper')) return 'shortcuts';
  if (/\/src\/sync\//.test(id)) return 'sync';
  // The bots: their stored looks and tables, and the renderer, shared by the
  // main window and the overlay's bot module.
  if (/\/src\/ocellaBot\/(roles|shapes|tables|style|useBotStyle)\.ts$/.test(id)) return 'ocellaBot';
  if (/\/src\/ocellaBot\//.test(id)) return 'OcellaBot';
  return undefined;
}

export default defineConfig({
  base: '/',
  publicDir: 'static',
  plugins: [tailwindcss(), noInlineScript()],
  esbuild: { jsx: 'automatic' },
  resolve: {
    // The dictionary's files, as text: its package entry reads them from disk.
    alias: [{ find: /^dictionary-en\/(index\.(?:aff|dic))/, replacement: `${fileURLToPath(new URL('./node_modules/dictionary-en/', import.meta.url))}$1` }],
  },
  // The native side's development build loads the pages from here.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The polyfill is an inline script, which the content security policy blocks.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: Object.fromEntries(
        Object.entries(pages).map(([page, name]) => [name, fileURLToPath(new URL(`./${page}.html`, import.meta.url))]),
      ),
      output: { manualChunks: chunkOf },
      onwarn(warning, warn) {
        // "use client" markers mean nothing outside server rendering.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['tests/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    // The suite runs beside the native and end-to-end suites; a busy machine
    // must not fail a test whose waits (up to 5 s each) are all still in time.
    testTimeout: 20000,
  },
});
