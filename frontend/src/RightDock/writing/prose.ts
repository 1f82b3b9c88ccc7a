// Which files the writing check reads: prose, or a name with no extension.
const PROSE_EXTENSIONS = new Set(['md', 'mdx', 'markdown', 'txt', 'text', 'rst']);

export function isProseFile(path: string): boolean {
  const ending = /\.([^./\\]+)$/.exec(path);
  return !ending || PROSE_EXTENSIONS.has(ending[1].toLowerCase());
}
