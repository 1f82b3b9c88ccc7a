// Builds a bare page (the chat's, or the one in TROVIK_BENCH_BARE_ROOT) with the interface's own packages and style
// sheet, so both pages draw with the same code.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { packagesFromFrontend } from '../lib/frontend_packages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');

export default async () => {
  const { default: tailwindcss } = await import(join(frontend, 'node_modules/@tailwindcss/vite/dist/index.mjs'));
  return {
    root: process.env.TROVIK_BENCH_BARE_ROOT || here,
    base: './',
    logLevel: 'warn',
    plugins: [
      tailwindcss(),
      // The variant with the app's whole style sheet.
      packagesFromFrontend(frontend, (id) => (id === './bare.css' && process.env.TROVIK_BENCH_BARE_FULL_CSS ? join(here, 'bare-full.css') : null)),
    ],
    esbuild: { jsx: 'automatic' },
    build: {
      outDir: process.env.TROVIK_BENCH_BARE_OUT,
      emptyOutDir: true,
      target: 'es2022',
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        onwarn(warning, warn) {
          if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
        },
      },
    },
  };
};
