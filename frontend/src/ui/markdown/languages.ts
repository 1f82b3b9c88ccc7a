// Which code blocks get highlighting and a Run button. The editor packages
// themselves load with the code viewer, not with the page.
const KEYS = ['js', 'javascript', 'jsx', 'ts', 'typescript', 'tsx', 'py', 'python', 'md', 'markdown', 'json', 'rs', 'rust', 'html', 'css'];
const EXTENSIONS: Record<string, string> = {
  js: 'js', mjs: 'js', cjs: 'js', jsx: 'jsx', ts: 'ts', tsx: 'tsx', py: 'py', md: 'md', markdown: 'md',
  json: 'json', rs: 'rust', html: 'html', htm: 'html', css: 'css',
};

export type LanguageKey = (typeof KEYS)[number];

// The language key a name stands for, or null for plain text.
export function languageKeyFor(name: string): LanguageKey | null {
  const n = name.toLowerCase().replace(/^\./, '');
  if (KEYS.includes(n)) return n;
  return EXTENSIONS[n] ?? null;
}

export function languageKeyForFile(fileName: string): LanguageKey | null {
  const dot = fileName.lastIndexOf('.');
  return languageKeyFor(dot >= 0 ? fileName.slice(dot + 1) : fileName);
}

const SHELLS = new Set(['bash', 'sh', 'shell', 'zsh', 'powershell', 'ps1', 'pwsh', 'cmd', 'bat', 'console']);
export const isShellLanguage = (lang: string) => SHELLS.has(lang.toLowerCase());

const WINDOWS_PATH = /^(?:[a-zA-Z]:[\\/]|\\\\)[^<>"|?*\n]*[\\/][^<>"|?*\n\\/]*\.[a-zA-Z0-9]{1,10}$/;
export const looksLikeWindowsPath = (text: string) => WINDOWS_PATH.test(text);

const CLOSING_FENCE = /(^|\n)[ \t]*(`{3,}|~{3,})[ \t]*\n?$/;
// Whether the fence of a block ending at `end` in `source` has closed yet.
export function fenceClosed(source: string, end: number | undefined): boolean {
  if (end === undefined) return true;
  return CLOSING_FENCE.test(source.slice(0, end));
}
