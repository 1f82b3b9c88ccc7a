// Builds the bare dock page with the interface's own packages, so both
// pages draw with the same code.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { packagesFromFrontend } from '../lib/frontend_packages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');

export default {
  root: here,
  base: './',
  logLevel: 'warn',
  plugins: [packagesFromFrontend(frontend)],
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: process.env.TROVIK_BENCH_BARE_OUT,
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
};
