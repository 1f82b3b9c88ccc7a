// Files carried whole inside an answer, and the ways they leave the app:
// saved through the dialog, or opened with the desktop's default app.
import { fsOpenDefault, fsWriteBase64, nolariFileSave } from '../../shortcuts';
import { saveDialog } from '../../platform/plugins';
import { markdownToPlainText } from './blocks';
import { markdownToDocx } from './docx';

export interface FileRecord {
  name: string;
  path?: string;
  mime?: string;
  bytes?: number;
  b64?: string;
  truncated: boolean;
}

export function parseFileBlock(code: string): FileRecord | null {
  let v: unknown;
  try {
    v = JSON.parse(code.trim());
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const raw = typeof o.name === 'string' && o.name.trim() ? o.name : typeof o.path === 'string' ? o.path : '';
  const last = raw.split(/[\\/]/).pop()?.trim() ?? '';
  const name = last || raw.trim();
  if (!name) return null;
  if (o.b64 !== undefined && o.b64 !== null && typeof o.b64 !== 'string') return null;
  const b64 = typeof o.b64 === 'string' ? o.b64.replace(/\s+/g, '') : '';
  return {
    name,
    ...(typeof o.path === 'string' ? { path: o.path } : {}),
    ...(typeof o.mime === 'string' ? { mime: o.mime } : {}),
    ...(typeof o.bytes === 'number' ? { bytes: o.bytes } : {}),
    ...(b64 ? { b64 } : {}),
    truncated: o.truncated === true,
  };
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export type FileKind = 'markdown' | 'table' | 'json' | 'mermaid' | 'svg' | 'image' | 'html' | 'text';

export function fileKind(f: Pick<FileRecord, 'name' | 'mime'>): FileKind {
  const ext = extensionOf(f.name);
  const mime = (f.mime ?? '').toLowerCase();
  if (['md', 'markdown', 'mdx'].includes(ext) || mime === 'text/markdown') return 'markdown';
  if (['csv', 'tsv', 'tab'].includes(ext) || mime === 'text/csv' || mime === 'text/tab-separated-values') return 'table';
  if (ext === 'json' || mime === 'application/json') return 'json';
  if (ext === 'mmd' || ext === 'mermaid' || mime === 'text/vnd.mermaid') return 'mermaid';
  if (ext === 'svg' || mime === 'image/svg+xml') return 'svg';
  if (['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico'].includes(ext) || mime.startsWith('image/')) return 'image';
  if (ext === 'html' || ext === 'htm' || mime === 'text/html') return 'html';
  return 'text';
}

export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let s = '';
  // Slices keep String.fromCharCode under the engine's argument limit.
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(s);
}

export function base64ToBytes(b64: string): Uint8Array {
  const s = atob(b64);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export const decodeText = (b64: string) => new TextDecoder('utf-8', { fatal: true }).decode(base64ToBytes(b64));
export const encodeText = (text: string) => bytesToBase64(new TextEncoder().encode(text));

export type FileFormat = 'original' | 'md' | 'txt' | 'docx';

export const defaultFormat = (f: FileRecord): FileFormat => (fileKind(f) === 'markdown' ? 'docx' : 'original');

export const TOO_LARGE = 'This file was too large to transfer.';

export function convertFile(f: FileRecord, format: FileFormat): { name: string; b64: string } {
  if (!f.b64) throw new Error(TOO_LARGE);
  switch (format) {
    case 'original':
    case 'md':
      return { name: f.name, b64: f.b64 };
    case 'txt':
      return { name: `${stemOf(f.name)}.txt`, b64: encodeText(markdownToPlainText(decodeText(f.b64))) };
    case 'docx':
      return { name: `${stemOf(f.name)}.docx`, b64: bytesToBase64(markdownToDocx(decodeText(f.b64), { title: stemOf(f.name) })) };
  }
}

export async function saveFileAs(f: FileRecord, format: FileFormat = defaultFormat(f)): Promise<string | null> {
  const out = convertFile(f, format);
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath: out.name, title: 'Save file' });
  } catch {
    // No dialog service: the app's own files folder still gets the file.
    return String(await nolariFileSave(out.name, out.b64, null));
  }
  if (!path) return null;
  await fsWriteBase64(path, out.b64);
  return path;
}

const openCache = new Map<string, string>();

export async function openWithDefaultApp(f: FileRecord): Promise<string> {
  const out = convertFile(f, defaultFormat(f));
  const key = `${out.name}|${out.b64.length}|${out.b64.slice(0, 64)}|${out.b64.slice(-64)}`;
  let path = openCache.get(key);
  if (!path) {
    path = String(await nolariFileSave(out.name, out.b64, null));
    openCache.set(key, path);
  }
  await fsOpenDefault(path);
  return path;
}
