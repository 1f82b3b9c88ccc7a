// The file tab's status bar.
import { formatSize } from '../shared/format';
import { typeLabel, type FileInfo } from './fileKinds';

export function EditorStatus({ path, info, dirty, statuses, cursor, writing, lines }: { path: string; info: FileInfo | null; dirty: boolean; statuses: string[]; cursor: { line: number; col: number } | null; writing: string | null; lines: number | null }) {
  const items: { key: string; text: string; warn?: boolean }[] = [];
  if (dirty) items.push({ key: 'unsaved', text: 'Unsaved', warn: true });
  statuses.forEach((s, i) => items.push({ key: `s${i}`, text: s }));
  if (cursor) items.push({ key: 'cursor', text: `Ln ${cursor.line}, Col ${cursor.col}` });
  if (writing !== null) items.push({ key: 'writing', text: writing });
  if (lines !== null) items.push({ key: 'lines', text: `${lines} lines` });
  if (info?.crlf) items.push({ key: 'crlf', text: 'CRLF' });
  if (info) items.push({ key: 'size', text: formatSize(info.size) });
  items.push({ key: 'type', text: typeLabel(info, path) });
  return (
    // Contained: the cursor position changes on every key and lays out only this bar.
    // One line: what does not fit wraps below it, out of sight, last items first.
    <div className="flex h-6 shrink-0 flex-wrap items-center justify-end gap-x-3 overflow-hidden border-t border-default px-3 text-[11px] leading-6 text-muted [contain:strict]" data-testid="status-bar">
      {items.map((i) => (
        <span key={i.key} className={i.warn ? 'whitespace-nowrap text-warning' : 'whitespace-nowrap'}>
          {i.text}
        </span>
      ))}
    </div>
  );
}
