// The Files tab's tree: lazy listing, go-to-file, create, rename, delete,
// compare selection and reveal.
import { ChevronRight, FilePlus, Folder, FolderOpen, FolderPlus, GitCompare, MoreHorizontal, PanelLeftClose, RefreshCw, Search, X, File as FileGlyph } from 'lucide-react';
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import { cx, fsCreateDir, fsCreateFile, fsDelete, fsOpenDefault, fsRename, fsReveal, fsSearchFiles, formatCombo, isModKey, type DirEntry } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { PopoverMenu } from '../../ui/PopoverMenu';
import { copyText } from '../../ui/copied';
import { FileIcon } from '../../ui/files/FileIcon';
import { openFileDialog } from '../../ui/files/dialogs';
import { baseName, dirName, joinPath, relativeTo, samePath } from '../shared/paths';
import { errorText } from '../shared/format';
import { ErrorStrip, Skeleton } from '../shared/pieces';
import { useNarrower } from '../shared/hooks';
import { ContextMenu, type MenuItem } from '../shared/ContextMenu';
import { acceptName, rejectedChar, rejectedText } from './names';
import { NameBox } from './NameBox';
import { notifyFilesChanged } from '../shared/fileChanges';
import { useListing } from './useListing';

export interface FileTreeProps {
  root: string;
  visible: boolean;
  activePath: string | null;
  onOpenFile: (path: string) => void;
  onPathChanged: (oldPath: string, newPath: string | null) => void;
  onHide?: () => void;
  compareBase: string | null;
  onSelectForCompare: (path: string) => void;
  onCompareWith: (path: string) => void;
  reveal: { path: string; n: number } | null;
}

type Pending = { kind: 'file' | 'folder'; dir: string } | { kind: 'rename'; dir: string; entry: DirEntry };

const ignore = () => {};

export function FileTree(props: FileTreeProps) {
  const { root } = props;
  const listing = useListing(root);
  const { cache, expanded, error, setError, load, reset, expand, toggle, ensure } = listing;
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<DirEntry[] | null>(null);
  const [selected, setSelected] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: DirEntry | null } | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const search = useRef<HTMLInputElement>(null);
  // The shortcut in the placeholder only where it fits; the tooltip always has it.
  const searchNarrow = useNarrower(search, 180);
  const list = useRef<HTMLDivElement>(null);
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;
  const revealCount = useRef(0);

  useEffect(() => {
    reset();
    void load(root);
  }, [root, reset, load]);

  const refresh = useCallback(() => {
    setError(null);
    void Promise.all([root, ...[...expandedRef.current]].map((p) => load(p)));
  }, [root, load, setError]);

  // Go to file: one search 120 ms after the last key.
  useEffect(() => {
    const q = query.trim();
    if (!q) {
      setResults(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      fsSearchFiles(root, q, 50).then(
        (r) => current && (setResults((Array.isArray(r) ? r : []).filter((e) => !e.is_dir)), setSelected(0)),
        () => current && (setResults([]), setSelected(0)),
      );
    }, 120);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, root]);

  useEffect(() => {
    if (!props.visible) return;
    const onKey = (e: KeyboardEvent) => {
      if (isModKey(e) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'p') {
        e.preventDefault();
        search.current?.focus();
        search.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.visible]);

  // Reveal: expand down to the file and centre its row.
  useEffect(() => {
    const r = props.reveal;
    if (!r) return;
    const rel = relativeTo(root, r.path);
    if (rel === r.path) return;
    const mine = ++revealCount.current;
    setQuery('');
    void (async () => {
      const segments = rel.split(/[\\/]/).filter(Boolean).slice(0, -1);
      const ancestors: string[] = [];
      let dir = root;
      for (const seg of segments) {
        const entries = await ensure(dir);
        const found = entries.find((e) => e.is_dir && e.name.toLowerCase() === seg.toLowerCase());
        if (!found) break;
        ancestors.push(found.path);
        await ensure(found.path);
        dir = found.path;
      }
      if (mine !== revealCount.current) return;
      expand(ancestors);
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const row = [...(list.current?.querySelectorAll<HTMLElement>('[data-path]') ?? [])].find((el) => samePath(el.dataset.path ?? '', r.path));
          row?.scrollIntoView({ block: 'center' });
          row?.focus({ preventScroll: true });
        }),
      );
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.reveal]);

  const startCreate = (kind: 'file' | 'folder', entry: DirEntry | null) => {
    const dir = !entry ? root : entry.is_dir ? entry.path : dirName(entry.path);
    if (dir !== root) {
      expand([dir]);
      void ensure(dir);
    }
    setPending({ kind, dir });
  };

  // A failure shows once the refresh that follows has cleared the strip.
  const refreshShowing = (failure: string | null) => {
    refresh();
    if (failure) setError(failure);
    notifyFilesChanged();
  };

  const commit = async (p: Pending, raw: string) => {
    setPending(null);
    const name = acceptName(raw);
    if (!name) {
      const ch = rejectedChar(raw);
      if (ch && raw.trim()) setError(`"${raw.trim()}" can't be used: ${rejectedText(ch).toLowerCase()}`);
      return;
    }
    let failure: string | null = null;
    try {
      if (p.kind === 'rename') {
        if (name === p.entry.name) return;
        const to = joinPath(dirName(p.entry.path), name);
        await fsRename(p.entry.path, to);
        props.onPathChanged(p.entry.path, to);
      } else {
        const path = joinPath(p.dir, name);
        await (p.kind === 'file' ? fsCreateFile(path) : fsCreateDir(path));
        if (p.kind === 'file') props.onOpenFile(path);
        if (p.dir !== root) expand([p.dir]);
      }
    } catch (e) {
      failure = errorText(e);
    }
    refreshShowing(failure);
  };

  const remove = async (entry: DirEntry) => {
    if (!window.confirm(`Delete "${entry.name}" for good? This can't be undone.`)) return;
    let failure: string | null = null;
    try {
      await fsDelete(entry.path);
      props.onPathChanged(entry.path, null);
    } catch (e) {
      failure = errorText(e);
    }
    refreshShowing(failure);
  };

  const menuItems = (entry: DirEntry | null): MenuItem[] => {
    const items: MenuItem[] = [
      { key: 'new-file', label: 'New file', onSelect: () => startCreate('file', entry) },
      { key: 'new-folder', label: 'New folder', onSelect: () => startCreate('folder', entry) },
    ];
    if (!entry) return items;
    items.push(
      { key: 'rename', label: 'Rename', divider: true, onSelect: () => setPending({ kind: 'rename', dir: dirName(entry.path), entry }) },
      { key: 'copy', label: 'Copy path', onSelect: () => copyText(entry.path).catch(ignore) },
      { key: 'reveal', label: 'Show in file manager', onSelect: () => fsReveal(entry.path).catch(ignore) },
    );
    if (!entry.is_dir) {
      items.push({ key: 'default', label: 'Open with default app', onSelect: () => fsOpenDefault(entry.path).catch(ignore) });
      const base = props.compareBase;
      const isBase = base !== null && samePath(base, entry.path);
      if (base && !isBase) items.push({ key: 'compare-with', label: `Compare with ${baseName(base)}`, divider: true, onSelect: () => props.onCompareWith(entry.path) });
      items.push({
        key: 'select-compare',
        label: isBase ? 'Selected for compare' : 'Select for compare',
        divider: !base || isBase,
        onSelect: () => props.onSelectForCompare(entry.path),
      });
    }
    items.push({ key: 'delete', label: 'Delete', danger: true, divider: true, onSelect: () => void remove(entry) });
    return items;
  };

  const nameBox = (p: Pending, depth: number) => (
    <NameBox
      key={`box:${p.kind}:${p.dir}`}
      indent={20 + 12 * depth}
      initial={p.kind === 'rename' ? p.entry.name : ''}
      placeholder={p.kind === 'rename' ? 'New name' : p.kind === 'folder' ? 'Folder name' : 'File name, e.g. notes.md'}
      icon={p.kind === 'folder' ? <Folder size={14} aria-hidden /> : <FileGlyph size={14} aria-hidden />}
      onCommit={(name) => void commit(p, name)}
    />
  );

  const rows = (dir: string, depth: number): React.ReactNode => {
    const entries = cache[dir];
    const creating = pending && pending.kind !== 'rename' && pending.dir === dir ? nameBox(pending, depth) : null;
    if (!entries) return dir === root ? <Skeleton kind="tree" /> : creating;
    return (
      <>
        {creating}
        {entries.length === 0 && !creating && (
          <div className="flex h-[26px] items-center text-[12px] text-muted" style={{ paddingLeft: 28 + 12 * depth }}>
            {depth === 0 ? 'Empty folder.' : 'Empty'}
          </div>
        )}
        {entries.map((e) => (
          <Fragment key={e.path}>
            {pending?.kind === 'rename' && pending.entry.path === e.path ? nameBox(pending, depth) : row(e, depth)}
            {e.is_dir && expanded.has(e.path) && (
              <div className="relative">
                <div className="absolute bottom-0 top-0 w-px bg-[var(--mx-border-soft)]" style={{ left: 14 + 12 * depth }} />
                {rows(e.path, depth + 1)}
              </div>
            )}
          </Fragment>
        ))}
      </>
    );
  };

  const row = (entry: DirEntry, depth: number) => {
    const open = expanded.has(entry.path);
    const isBase = !entry.is_dir && props.compareBase !== null && samePath(props.compareBase, entry.path);
    return (
      <button
        type="button"
        data-path={entry.path}
        title={entry.path}
        onClick={() => (entry.is_dir ? toggle(entry.path) : props.onOpenFile(entry.path))}
        onContextMenu={(ev) => {
          ev.preventDefault();
          ev.stopPropagation();
          setMenu({ x: ev.clientX, y: ev.clientY, entry });
        }}
        className={cx(
          'flex h-[26px] w-full items-center gap-1.5 pr-2 text-left text-[12.5px] hover:bg-hover focus:outline-none focus-visible:bg-hover',
          props.activePath !== null && samePath(props.activePath, entry.path) && 'bg-accent-soft',
        )}
        style={{ paddingLeft: 8 + 12 * depth }}
      >
        {entry.is_dir ? (
          <>
            <ChevronRight size={12} aria-hidden className={cx('shrink-0 text-muted transition-transform', open && 'rotate-90')} />
            {open ? <FolderOpen size={14} aria-hidden className="shrink-0 text-accent" /> : <Folder size={14} aria-hidden className="shrink-0 text-muted" />}
          </>
        ) : (
          <>
            <span className="w-3 shrink-0" />
            <FileIcon name={entry.name} />
          </>
        )}
        <span className="min-w-0 flex-1 truncate">{entry.name}</span>
        {isBase && (
          <span title="Selected for compare">
            <GitCompare size={12} aria-hidden className="text-accent" />
          </span>
        )}
      </button>
    );
  };

  const onSearchKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      setQuery('');
      return;
    }
    if (!results || results.length === 0) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => Math.min(results.length - 1, i + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => Math.max(0, i - 1));
    } else if (e.key === 'Enter') {
      const pick = results[selected];
      if (pick) {
        props.onOpenFile(pick.path);
        setQuery('');
      }
    }
  };

  const openAny = async () => {
    const path = await openFileDialog('Open a file');
    if (path) props.onOpenFile(path);
  };

  return (
    <div className="@container/tree flex h-full min-w-0 flex-col bg-secondary" data-testid="file-tree">
      {/* A narrow tree keeps its name readable: the rarer buttons fold into "More". */}
      <div className="flex h-9 shrink-0 items-center gap-0.5 border-b border-default pl-3 pr-1">
        <span className="min-w-0 flex-1 truncate text-[11px] font-semibold uppercase tracking-wide text-muted" title={root}>
          {baseName(root)}
        </span>
        <IconButton size="sm" title="New file" onClick={() => startCreate('file', null)}>
          <FilePlus size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="New folder" className="@max-[259px]/tree:hidden" onClick={() => startCreate('folder', null)}>
          <FolderPlus size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="Open any file…" className="@max-[259px]/tree:hidden" onClick={() => void openAny()}>
          <FolderOpen size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="Refresh" className="@max-[259px]/tree:hidden" onClick={refresh}>
          <RefreshCw size={13} aria-hidden />
        </IconButton>
        <div className="hidden @max-[259px]/tree:block">
          <PopoverMenu
            width={200}
            align="end"
            triggerTitle="More"
            triggerClassName="flex h-6 w-6 items-center justify-center rounded-md text-secondary hover:bg-hover hover:text-primary"
            trigger={() => <MoreHorizontal size={13} aria-label="More file actions" />}
            items={[
              { key: 'folder', label: 'New folder', icon: <FolderPlus size={14} aria-hidden />, onSelect: () => startCreate('folder', null) },
              { key: 'any', label: 'Open any file…', icon: <FolderOpen size={14} aria-hidden />, onSelect: () => void openAny() },
              { key: 'refresh', label: 'Refresh', icon: <RefreshCw size={14} aria-hidden />, onSelect: refresh },
            ]}
          />
        </div>
        {props.onHide && (
          <IconButton size="sm" title={`Hide files (${formatCombo('Mod+Shift+E')})`} onClick={props.onHide}>
            <PanelLeftClose size={13} aria-hidden />
          </IconButton>
        )}
      </div>
      <div className="relative shrink-0 p-2">
        <Search size={13} aria-hidden className="absolute left-4 top-1/2 -translate-y-1/2 text-muted" />
        <input
          ref={search}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onSearchKey}
          placeholder={searchNarrow ? 'Go to file' : `Go to file  (${formatCombo('Mod+P')})`}
          title={`Go to file (${formatCombo('Mod+P')})`}
          aria-label="Go to file"
          className="h-7 w-full rounded-md border border-default bg-primary pl-7 pr-7 text-[12.5px] outline-none focus:border-[var(--mx-border-focus)]"
        />
        {query && (
          <button type="button" title="Clear" aria-label="Clear" onClick={() => setQuery('')} className="absolute right-4 top-1/2 -translate-y-1/2 text-muted hover:text-primary">
            <X size={13} aria-hidden />
          </button>
        )}
      </div>
      {error && <ErrorStrip text={error} onDismiss={() => setError(null)} />}
      {results !== null ? (
        <div className="min-h-0 flex-1 overflow-auto" role="listbox" data-testid="search-results">
          {results.length === 0 && <div className="px-3 py-2 text-[12.5px] text-muted">No files match.</div>}
          {results.map((r, i) => (
            <button
              key={r.path}
              type="button"
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              onClick={() => {
                props.onOpenFile(r.path);
                setQuery('');
              }}
              className={cx('flex w-full items-start gap-2 px-3 py-1 text-left', i === selected && 'bg-hover')}
            >
              <span className="mt-0.5">
                <FileIcon name={r.name} />
              </span>
              <span className="min-w-0">
                <span className="block truncate text-[12.5px]">{r.name}</span>
                <span className="block truncate text-[11px] text-muted">{relativeTo(root, r.path)}</span>
              </span>
            </button>
          ))}
        </div>
      ) : (
        <div
          ref={list}
          className="min-h-0 flex-1 overflow-auto pb-4"
          onContextMenu={(ev) => {
            ev.preventDefault();
            setMenu({ x: ev.clientX, y: ev.clientY, entry: null });
          }}
        >
          {rows(root, 0)}
        </div>
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} width={200} rightRoom={210} bottomRoom={360} items={menuItems(menu.entry)} onClose={() => setMenu(null)} />}
    </div>
  );
}
