// Paths as the dock shows and joins them; both separators are understood.
const TRAILING = /[\\/]+$/;

export function baseName(path: string): string {
  const bare = path.replace(TRAILING, '');
  const cut = Math.max(bare.lastIndexOf('/'), bare.lastIndexOf('\\'));
  return bare.slice(cut + 1) || path;
}

export function dirName(path: string): string {
  const bare = path.replace(TRAILING, '');
  const cut = Math.max(bare.lastIndexOf('/'), bare.lastIndexOf('\\'));
  return cut >= 0 ? bare.slice(0, cut) : '';
}

export function joinPath(dir: string, name: string): string {
  const sep = dir.includes('\\') ? '\\' : '/';
  return dir.replace(TRAILING, '') + sep + name;
}

const isSep = (c: string | undefined) => c === '/' || c === '\\';

// The path below root, or the path unchanged when it is not inside root
// (/proj2/x is not inside /proj). Letter case is ignored.
export function relativeTo(root: string, path: string): string {
  if (!root || !path.toLowerCase().startsWith(root.toLowerCase())) return path;
  const rest = path.slice(root.length);
  if (isSep(root[root.length - 1])) return rest;
  if (rest === '') return '';
  return isSep(rest[0]) ? rest.slice(1) : path;
}

export const samePath = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
}
