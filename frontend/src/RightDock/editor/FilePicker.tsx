// Picks the file to compare a target with: open tabs, a project search, or
// any file through the chooser.
import { useEffect, useState } from 'react';
import { cx, fsSearchFiles } from '../../shortcuts';
import { Kbd } from '../../ui/controls';
import { FileIcon } from '../../ui/files/FileIcon';
import { openFileDialog } from '../../ui/files/dialogs';
import { baseName, relativeTo, samePath } from '../shared/paths';

export function FilePicker({ target, root, openFiles, onClose, onPick }: { target: string; root: string; openFiles: string[]; onClose: () => void; onPick: (path: string) => void }) {
  const title = `Compare ${baseName(target)} with…`;
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<string[]>([]);
  const [selected, setSelected] = useState(0);
  const q = query.trim();

  useEffect(() => {
    if (!q) return;
    let current = true;
    const timer = setTimeout(() => {
      fsSearchFiles(root, q, 50).then(
        (r) => {
          if (!current) return;
          setFound((Array.isArray(r) ? r : []).filter((e) => !e.is_dir && !samePath(e.path, target)).map((e) => e.path));
          setSelected(0);
        },
        () => {
          if (!current) return;
          setFound([]);
          setSelected(0);
        },
      );
    }, 110);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [q, root, target]);

  const rows = q ? found : openFiles.filter((p) => !samePath(p, target));

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => Math.min(rows.length - 1, i + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => Math.max(0, i - 1));
    } else if (e.key === 'Enter' && rows[selected]) {
      onPick(rows[selected]);
    }
  };

  return (
    <div className="absolute inset-0 z-40 flex justify-center bg-black/40 pt-16" onMouseDown={(e) => e.target === e.currentTarget && onClose()} data-testid="file-picker">
      <div className="flex max-h-[60%] w-full max-w-[460px] flex-col overflow-hidden rounded-xl border border-default bg-elevated shadow-lg">
        <div className="flex items-center gap-2 border-b border-default px-3 py-2">
          <span className="min-w-0 flex-1 truncate text-[13px] font-semibold">{title}</span>
          <Kbd>Esc</Kbd>
        </div>
        <input
          autoFocus
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            if (!e.target.value.trim()) setSelected(0);
          }}
          onKeyDown={onKey}
          placeholder={title}
          aria-label={title}
          className="mx-3 my-2 h-8 rounded-md border border-default bg-primary px-2 text-[13px] outline-none focus:border-[var(--mx-border-focus)]"
        />
        <div className="min-h-0 flex-1 overflow-auto pb-1">
          {!q && rows.length > 0 && <div className="px-3 pb-1 text-[11px] font-semibold uppercase tracking-wide text-muted">Open files</div>}
          {rows.length === 0 && <div className="px-3 py-2 text-[12.5px] text-muted">{q ? 'No files match.' : 'Type to search this project.'}</div>}
          {rows.map((path, i) => (
            <button
              key={path}
              type="button"
              onMouseEnter={() => setSelected(i)}
              onClick={() => onPick(path)}
              className={cx('flex w-full items-start gap-2 px-3 py-1 text-left', i === selected && 'bg-hover')}
            >
              <span className="mt-0.5">
                <FileIcon name={baseName(path)} />
              </span>
              <span className="min-w-0">
                <span className="block truncate text-[12.5px]">{baseName(path)}</span>
                <span className="block truncate text-[11px] text-muted">{relativeTo(root, path)}</span>
              </span>
            </button>
          ))}
        </div>
        <button
          type="button"
          className="border-t border-default px-3 py-2 text-left text-[12.5px] text-accent hover:bg-hover"
          onClick={async () => {
            const path = await openFileDialog(title);
            if (path) onPick(path);
          }}
        >
          Browse for a file outside this project…
        </button>
      </div>
    </div>
  );
}
