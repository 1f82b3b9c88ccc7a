// The icon of a file by its name, shared by the file cards and the dock.
import { File, FileBraces, FileCode, FileImage, FileText, Settings2 } from 'lucide-react';

const CODE_COLOURS: Record<string, string> = {
  ts: '#3b82f6', tsx: '#38bdf8', js: '#eab308', jsx: '#facc15', mjs: '#eab308', cjs: '#eab308', rs: '#f97316', py: '#60a5fa',
  go: '#22d3ee', java: '#ef4444', cs: '#a855f7', html: '#f97316', css: '#6366f1', scss: '#ec4899', vue: '#22c55e',
  svelte: '#f97316', sh: '#22c55e', ps1: '#60a5fa', sql: '#14b8a6',
};

export type FileIconKind = 'settings' | 'json' | 'text' | 'image' | 'code' | 'file';

export function fileIconOf(name: string): { kind: FileIconKind; colour?: string } {
  const n = name.toLowerCase();
  const dot = n.lastIndexOf('.');
  const ext = dot >= 0 ? n.slice(dot + 1) : '';
  if (n.startsWith('.env') || ['toml', 'yaml', 'yml', 'ini', 'lock', 'config'].includes(ext) || n.startsWith('.')) return { kind: 'settings' };
  if (ext === 'json') return { kind: 'json', colour: '#eab308' };
  if (['md', 'mdx', 'txt', 'rst'].includes(ext)) return { kind: 'text' };
  if (['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'ico'].includes(ext)) return { kind: 'image', colour: '#a855f7' };
  if (ext in CODE_COLOURS) return { kind: 'code', colour: CODE_COLOURS[ext] };
  return { kind: 'file' };
}

const ICONS = { settings: Settings2, json: FileBraces, text: FileText, image: FileImage, code: FileCode, file: File };

export function FileIcon({ name, size = 14 }: { name: string; size?: number }) {
  const { kind, colour } = fileIconOf(name);
  const Icon = ICONS[kind];
  const tone = kind === 'text' ? 'text-accent' : kind === 'settings' || kind === 'file' ? 'text-muted' : '';
  return <Icon size={size} aria-hidden data-icon={kind} className={`shrink-0 ${tone}`} style={colour ? { color: colour } : undefined} />;
}
