// Builds a bare page (the chat's, or the one in TROVIK_BENCH_BARE_ROOT) with the interface's own packages and style
// sheet, so both pages draw with the same code.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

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
      {
        // Packages are looked up from the interface's folder, wherever the importer lies.
        name: 'packages-from-frontend',
        async resolveId(id, importer, options) {
          // The variant with the app's whole style sheet.
          if (id === './bare.css' && process.env.TROVIK_BENCH_BARE_FULL_CSS) return join(here, 'bare-full.css');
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
      rollupOptions: {
        onwarn(warning, warn) {
          if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
        },
      },
    },
  };
};
