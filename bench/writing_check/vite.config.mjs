// Bundles entry.ts for Node with the interface's packages, the same way the
// page bundles them (the dictionary as text, nspell from its CommonJS build).
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');

export default {
  root: here,
  logLevel: 'warn',
  resolve: {
    alias: [{ find: /^dictionary-en\/(index\.(?:aff|dic))/, replacement: `${join(frontend, 'node_modules/dictionary-en')}/$1` }],
  },
  plugins: [
    {
      // Packages are looked up from the interface's folder.
      name: 'packages-from-frontend',
      async resolveId(id, importer, options) {
        if (id.startsWith('.') || id.startsWith('/') || id.startsWith('\0') || !importer || importer.startsWith(frontend)) return null;
        return this.resolve(id, join(frontend, 'src/sync/index.ts'), { ...options, skipSelf: true });
      },
    },
  ],
  build: {
    outDir: process.env.TROVIK_BENCH_WRITING_OUT,
    emptyOutDir: true,
    target: 'node20',
    minify: true,
    lib: { entry: join(here, 'entry.ts'), formats: ['es'], fileName: 'writing_check' },
  },
};
