// A vite plugin for the bench's bare pages: packages are looked up from the
// interface's folder, wherever the importer lies, so both pages draw with the
// same code. `redirect(id)` may name another file for a local import.
import { join } from 'node:path';

export function packagesFromFrontend(frontend, redirect = () => null) {
  return {
    name: 'packages-from-frontend',
    async resolveId(id, importer, options) {
      const other = redirect(id);
      if (other) return other;
      if (id.startsWith('.') || id.startsWith('/') || id.startsWith('\0') || !importer || importer.startsWith(frontend + '/node_modules')) return null;
      return this.resolve(id, join(frontend, 'src/main/main.tsx'), { ...options, skipSelf: true });
    },
  };
}
