// Builds the bare dock page with the interface's own packages, so both
// pages draw with the same code.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');

export default {
  root: here,
  base: './',
  logLevel: 'warn',
  plugins: [
    {
      // Packages are looked up from the interface's folder, wherever the importer lies.
      name: 'packages-from-frontend',
      async resolveId(id, importer, options) {
        if (id.startsWith('.') || id.startsWith('/') || id.startsWith('\0') || !importer || importer.startsWith(frontend + '/node_modules')) return null;
        return this.resolve(id, join(frontend, 'src/main/main.tsx'), { ...options, skipSelf: true });
      },
    },
  ],
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: process.env.TROVIK_BENCH_BARE_OUT,
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
};
