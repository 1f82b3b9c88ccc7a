// What a file tab can do with a file, from its kind, size and extension.
import { extensionOf } from '../shared/paths';
import type { FileInfo } from '../../shortcuts';
export type { FileInfo };

export const TEXT_LIMIT = 5 * 1024 * 1024;
export const DATA_URL_LIMIT = 25 * 1024 * 1024;

export type PreviewKind = 'markdown' | 'html' | 'table' | null;

export function previewKind(path: string): PreviewKind {
  const ext = extensionOf(path);
  if (['md', 'mdx', 'markdown'].includes(ext)) return 'markdown';
  if (['html', 'htm', 'xhtml'].includes(ext)) return 'html';
  if (['csv', 'tsv', 'tab'].includes(ext)) return 'table';
  return null;
}

export const isEditableText = (info: FileInfo | null) => !!info && info.kind === 'text' && info.size <= TEXT_LIMIT;

export function isAskable(info: FileInfo | null, path: string): boolean {
  if (!info) return false;
  if (isEditableText(info) || ['docx', 'pptx', 'sheet'].includes(info.kind)) return true;
  return info.kind === 'image' && ['png', 'jpg', 'jpeg', 'webp'].includes(extensionOf(path));
}

const KIND_LABELS: Record<string, string> = {
  pdf: 'PDF',
  docx: 'Word document',
  pptx: 'Presentation',
  sheet: 'Spreadsheet',
  audio: 'Audio',
  video: 'Video',
  binary: 'Binary',
};

const EXT_LABELS: Record<string, string> = {
  ts: 'TypeScript',
  tsx: 'TypeScript JSX',
  js: 'JavaScript',
  mjs: 'JavaScript',
  cjs: 'JavaScript',
  jsx: 'JavaScript JSX',
  py: 'Python',
  rs: 'Rust',
  md: 'Markdown',
  mdx: 'MDX',
  json: 'JSON',
  html: 'HTML',
  htm: 'HTML',
  css: 'CSS',
  csv: 'CSV',
  tsv: 'TSV',
};

export function typeLabel(info: Pick<FileInfo, 'kind'> | null, path: string): string {
  const ext = extensionOf(path);
  if (info && info.kind !== 'text') return KIND_LABELS[info.kind] ?? (ext ? ext.toUpperCase() : info.kind.toUpperCase());
  return EXT_LABELS[ext] ?? (ext ? ext.toUpperCase() : 'Plain text');
}

// Two-space JSON keeping a final LF; throws with the parser's message.
export function formatJson(text: string): string {
  const formatted = JSON.stringify(JSON.parse(text), null, 2);
  return text.endsWith('\n') ? `${formatted}\n` : formatted;
}
