// Texts the terminals write and read: the folder change, file links, commands
// from the chat, the recent output.

function quoteSingle(path: string): string {
  return `'${path.replace(/'/g, "'\\''")}'`;
}

// The line that moves a shell of `kind` to `path`, with its CR.
export function cdCommand(kind: string, path: string): string {
  switch (kind) {
    case 'powershell':
      return `Set-Location -LiteralPath '${path.replace(/'/g, "''")}'\r`;
    case 'cmd':
      return `cd /d "${path}"\r`;
    case 'wsl': {
      const drive = /^([a-zA-Z]):[\\/]?(.*)$/.exec(path);
      const unix = drive ? `/mnt/${drive[1].toLowerCase()}/${drive[2].replace(/\\/g, '/')}` : path;
      return `cd ${quoteSingle(unix)}\r`;
    }
    default:
      return `cd ${quoteSingle(path)}\r`;
  }
}

// Whether the shell's input line holds typed text after `data` is sent: keys
// since the last Enter, Ctrl+C or Ctrl+U (a line typed in part is never
// run together with another).
export function lineHoldsText(before: boolean, data: string): boolean {
  const last = Math.max(data.lastIndexOf('\r'), data.lastIndexOf('\n'), data.lastIndexOf('\x03'), data.lastIndexOf('\x15'));
  return last < 0 ? before || data.length > 0 : last < data.length - 1;
}

// A command from the chat as typed keys: every line end a CR, one CR to run it.
export const runText = (text: string) => `${text.replace(/\r?\n/g, '\r')}\r`;

const NAME = '[\\w.@-]+';
export const FILE_LINK = new RegExp(
  `(?:[a-zA-Z]:[\\\\/]|\\.\\.?/|/|~[\\\\/])?(?:${NAME}[\\\\/])+${NAME}\\.[a-zA-Z0-9]{1,8}(?:\\(\\d+(?:[:,]\\d+)?\\)|:\\d+(?:[:,]\\d+)?)?`,
  'g',
);
const WEB_BEFORE = /(?:https?|ftp|file|wss?):/i;
const POSITION = /(?:\(\d+(?:[:,]\d+)?\)|:\d+(?:[:,]\d+)?)$/;

export interface LinkMatch {
  text: string;
  start: number;
}

// File paths in one line of output, without those inside a web address.
export function findFileLinks(line: string): LinkMatch[] {
  const out: LinkMatch[] = [];
  for (const m of line.matchAll(FILE_LINK)) {
    const start = m.index ?? 0;
    if (WEB_BEFORE.test(line.slice(Math.max(0, start - 8), start))) continue;
    out.push({ text: m[0], start });
  }
  return out;
}

// The file a link names, joined to the shell's folder when relative.
export function linkTarget(text: string, cwd: string | null): string {
  const path = text.replace(POSITION, '');
  if (cwd === null || /^(?:[a-zA-Z]:|\/|\\\\)/.test(path)) return path;
  const sep = cwd.includes('\\') ? '\\' : '/';
  return `${cwd.replace(/[\\/]+$/, '')}${sep}${path.replace(/^\.\//, '')}`;
}

// The last lines up to the cursor, trimmed, with runs of blank lines shortened.
export function recentLines(lines: string[]): string {
  return lines
    .map((l) => l.replace(/\s+$/, ''))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function tabLabel(label: string, busy: boolean, exited: boolean, code: number | null): string {
  let t = label;
  if (busy) t += ' - running';
  if (exited) t += code !== null ? ` - exited (${code})` : ' - exited';
  return `${t}\nDouble-click to rename, middle-click to close`;
}

export function clampFont(size: number): number {
  return Math.min(24, Math.max(9, size));
}

export function storedFont(text: string | null): number {
  const n = Number(text);
  return Number.isFinite(n) && n >= 9 && n <= 24 && text !== null && text.trim() !== '' ? n : 13;
}
