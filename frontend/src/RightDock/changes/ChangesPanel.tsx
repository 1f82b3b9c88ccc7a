// The Changes tab: git's changed files and, for one of them, its diff.
import { FileDiff, PanelLeftClose, PanelLeftOpen, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { cx, gitDiffFile, gitStatus, readText, writeText } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { errorText } from '../shared/format';
import { baseName } from '../shared/paths';
import { onFilesChanged } from '../shared/fileChanges';
import { dockDirty } from '../dockDirty';
import { countLabel, statusWord, type GitFileStatus } from './changes';
import { RawDiff } from './RawDiff';
import { WorkingCompare } from './WorkingCompare';

const VIEW_KEY = 'trovik-changes-view';
type View = 'compare' | 'raw';

export function ChangesPanel({ root, visible }: { root: string; visible: boolean }) {
  const [list, setList] = useState<GitFileStatus[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [view, setViewState] = useState<View>(() => (readText(VIEW_KEY) === 'raw' ? 'raw' : 'compare'));
  const [raw, setRaw] = useState('');
  const [rawLoading, setRawLoading] = useState(false);
  const [listShown, setListShown] = useState(true);
  const request = useRef(0);
  // Bumped by every reload of the list, so the raw diff shown follows it.
  const [loads, setLoads] = useState(0);
  const [compareDirty, setCompareDirty] = useState(false);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;

  const setView = (v: View) => {
    setViewState(v);
    writeText(VIEW_KEY, v);
  };

  const load = useCallback(() => {
    const mine = ++request.current;
    setError(null);
    setLoads((n) => n + 1);
    gitStatus(root).then(
      (l) => mine === request.current && setList(Array.isArray(l) ? l : []),
      (e) => mine === request.current && (setError(errorText(e)), setList(null)),
    );
  }, [root]);

  useEffect(() => {
    setList(null);
    setSelected(null);
    setCompareDirty(false);
    setRaw('');
  }, [root]);
  // Current whenever it is shown, and after every change made from the dock while it is.
  useEffect(() => {
    if (visible) load();
  }, [visible, load]);
  useEffect(() => onFilesChanged(() => visibleRef.current && load()), [load]);

  const editedName = selected && baseName(selected.split(' -> ').pop() ?? selected);
  useEffect(() => {
    dockDirty.set('changes', compareDirty && editedName ? [editedName] : []);
  }, [compareDirty, editedName]);
  useEffect(() => () => dockDirty.set('changes', []), []);

  // Unsaved working-copy edits are dropped only when the user agrees.
  const mayDropEdits = () => !compareDirty || view !== 'compare' || window.confirm(`${editedName} has unsaved changes. Discard them?`);
  const select = (path: string) => {
    if (path === selected || !mayDropEdits()) return;
    setCompareDirty(false);
    setSelected(path);
  };
  const chooseView = (v: View) => {
    if (v === view || (v === 'raw' && !mayDropEdits())) return;
    if (v === 'raw') setCompareDirty(false);
    setView(v);
  };

  useEffect(() => {
    if (!selected || view !== 'raw') return;
    let current = true;
    setRawLoading(true);
    gitDiffFile(root, selected).then(
      (t) => current && setRaw(typeof t === 'string' ? t : ''),
      (e) => current && setRaw(`Could not load diff: ${errorText(e)}`),
    ).finally(() => current && setRawLoading(false));
    return () => {
      current = false;
    };
  }, [root, selected, view, loads]);

  return (
    <div className="flex h-full min-w-0" data-testid="changes-panel">
      {listShown ? (
        <div className="flex w-[240px] max-w-[40%] shrink-0 flex-col border-r border-default bg-secondary">
          <div className="flex h-9 shrink-0 items-center gap-1 border-b border-default pl-3 pr-1">
            <span className="min-w-0 flex-1 truncate text-[12px] font-semibold" data-testid="changes-count">
              {list ? countLabel(list.length) : 'Changes'}
            </span>
            <IconButton size="sm" title="Refresh" onClick={load}>
              <RefreshCw size={13} aria-hidden />
            </IconButton>
            <IconButton size="sm" title="Hide the file list" onClick={() => setListShown(false)}>
              <PanelLeftClose size={13} aria-hidden />
            </IconButton>
          </div>
          <div className="min-h-0 flex-1 overflow-auto py-1">
            {error ? (
              <div className="px-3 py-2 text-[12.5px] text-danger">{error}</div>
            ) : !list ? (
              <div className="px-3 py-2 text-[12.5px] text-muted">Loading…</div>
            ) : list.length === 0 ? (
              <div className="px-3 py-2 text-[12.5px] text-muted">No changes - working tree is clean.</div>
            ) : (
              list.map((f) => (
                <button
                  key={f.path}
                  type="button"
                  data-testid="change-row"
                  onClick={() => select(f.path)}
                  className={cx('flex w-full items-center gap-1.5 px-3 py-1 text-left text-[12.5px] hover:bg-hover', selected === f.path && 'bg-accent-soft')}
                >
                  <FileDiff size={13} aria-hidden className="shrink-0 text-muted" />
                  <span className="min-w-0 flex-1 truncate" title={f.path}>
                    {f.path}
                  </span>
                  <span className="shrink-0 text-[11px] text-muted">{statusWord(f.status)}</span>
                  {f.additions > 0 && <span className="shrink-0 text-[11px] text-success">+{f.additions}</span>}
                  {f.deletions > 0 && <span className="shrink-0 text-[11px] text-danger">-{f.deletions}</span>}
                </button>
              ))
            )}
          </div>
        </div>
      ) : (
        <div className="flex w-8 shrink-0 flex-col items-center border-r border-default bg-secondary pt-1">
          <IconButton size="sm" title="Show changed files" onClick={() => setListShown(true)}>
            <PanelLeftOpen size={13} aria-hidden />
          </IconButton>
        </div>
      )}
      <div className="@container/changes flex min-w-0 flex-1 flex-col bg-primary">
        {selected ? (
          <>
            {/* Too narrow for one line, the switch goes below the path; a label never breaks. */}
            <div className="flex min-h-9 shrink-0 flex-wrap items-center gap-x-2 gap-y-1 whitespace-nowrap border-b border-default px-3 py-1">
              <span className="min-w-0 flex-1 basis-[120px] truncate text-[12.5px]">{selected}</span>
              <div className="flex rounded-md bg-tertiary p-0.5" role="radiogroup">
                {(
                  [
                    ['compare', 'Side by side (HEAD vs working copy)', 'Side by side'],
                    ['raw', 'Raw git diff', 'Raw git diff'],
                  ] as const
                ).map(([v, label, short]) => (
                  <button
                    key={v}
                    type="button"
                    aria-label={label}
                    title={label}
                    role="radio"
                    aria-checked={view === v}
                    onClick={() => chooseView(v)}
                    className={cx('rounded px-2 py-0.5 text-[11.5px]', view === v ? 'bg-primary text-primary' : 'text-secondary hover:text-primary')}
                  >
                    {short === label ? (
                      label
                    ) : (
                      <>
                        <span className="@max-[479px]/changes:hidden">{label}</span>
                        <span className="hidden @max-[479px]/changes:inline">{short}</span>
                      </>
                    )}
                  </button>
                ))}
              </div>
            </div>
            <div className="min-h-0 flex-1">
              {view === 'raw' ? <RawDiff text={raw} loading={rawLoading} /> : <WorkingCompare key={`${root}|${selected}`} root={root} file={selected} visible={visible} onSaved={load} onDirtyChange={setCompareDirty} />}
            </div>
          </>
        ) : (
          <div className="flex h-full items-center justify-center text-[13px] text-muted">Select a file to view its diff.</div>
        )}
      </div>
    </div>
  );
}
