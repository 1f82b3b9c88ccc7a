// The editor area's tabs: what opens, what closes, and what a rename or a
// delete in the tree does to them. A tab keeps its `key` for life, so its body
// (and any unsaved text in it) survives a rename.
import { baseName, samePath } from '../shared/paths';

export interface FileTab {
  kind: 'file';
  key: string;
  id: string;
  path: string;
  name: string;
}

export interface CompareTab {
  kind: 'compare';
  key: string;
  id: string;
  left: string;
  right: string;
  name: string;
}

export type Tab = FileTab | CompareTab;

let keys = 0;
const nextKey = () => `t${++keys}`;

export const fileTab = (path: string, key = nextKey()): FileTab => ({ kind: 'file', key, id: path, path, name: baseName(path) });

export const compareTab = (left: string, right: string, key = nextKey()): CompareTab => ({
  kind: 'compare',
  key,
  id: `compare:${left}|${right}`,
  left,
  right,
  name: `${baseName(left)} ↔ ${baseName(right)}`,
});

export interface TabsState {
  tabs: Tab[];
  active: string | null;
  dirty: Record<string, boolean>;
}

export const EMPTY_TABS: TabsState = { tabs: [], active: null, dirty: {} };

export function openTab(s: TabsState, tab: Tab): TabsState {
  if (s.tabs.some((t) => t.id === tab.id)) return { ...s, active: tab.id };
  return { ...s, tabs: [...s.tabs, tab], active: tab.id };
}

export function openCompare(s: TabsState, left: string, right: string): TabsState {
  if (samePath(left, right)) return s;
  return openTab(s, compareTab(left, right));
}

// The question to ask before closing `ids`, or null when none is dirty.
export function closeQuestion(s: TabsState, ids: string[]): string | null {
  const dirty = ids.filter((id) => s.dirty[id]);
  if (dirty.length === 0) return null;
  if (dirty.length === 1) {
    const name = s.tabs.find((t) => t.id === dirty[0])?.name ?? 'A file';
    return `${name} has unsaved changes. Close it anyway?`;
  }
  return `${dirty.length} tabs have unsaved changes. Close them anyway?`;
}

export function closeTabs(s: TabsState, ids: string[]): TabsState {
  const closing = new Set(ids);
  const tabs = s.tabs.filter((t) => !closing.has(t.id));
  let active = s.active;
  if (active !== null && closing.has(active)) {
    const at = s.tabs.findIndex((t) => t.id === active);
    const right = s.tabs.slice(at + 1).find((t) => !closing.has(t.id));
    const left = [...s.tabs.slice(0, at)].reverse().find((t) => !closing.has(t.id));
    active = (right ?? left)?.id ?? null;
  }
  const dirty = Object.fromEntries(Object.entries(s.dirty).filter(([id]) => !closing.has(id)));
  return { tabs, active, dirty };
}

// The path after `old` became `next` (null: deleted), or the path unchanged
// when it is not `old` or below it; undefined means it is gone.
export function movedPath(path: string, old: string, next: string | null): string | null | undefined {
  const inside = path === old || ((path.startsWith(`${old}/`) || path.startsWith(`${old}\\`)) && path.length > old.length);
  if (!inside) return path;
  return next === null ? undefined : next + path.slice(old.length);
}

export function pathChanged(s: TabsState, old: string, next: string | null): TabsState {
  const renamed = new Map<string, string>();
  const tabs: Tab[] = [];
  for (const t of s.tabs) {
    let moved: Tab | undefined;
    if (t.kind === 'file') {
      const p = movedPath(t.path, old, next);
      if (p !== undefined && p !== null) moved = p === t.path ? t : fileTab(p, t.key);
    } else {
      const l = movedPath(t.left, old, next);
      const r = movedPath(t.right, old, next);
      if (l && r) moved = l === t.left && r === t.right ? t : compareTab(l, r, t.key);
    }
    if (!moved) continue;
    if (moved.id !== t.id) renamed.set(t.id, moved.id);
    tabs.push(moved);
  }
  const dirty: Record<string, boolean> = {};
  for (const [id, flag] of Object.entries(s.dirty)) {
    const to = renamed.get(id) ?? id;
    if (tabs.some((t) => t.id === to)) dirty[to] = flag;
  }
  let active: string | null = null;
  if (s.active !== null) {
    const same = renamed.get(s.active) ?? s.active;
    if (tabs.some((t) => t.id === same)) active = same;
    else active = tabs[0]?.id ?? null;
  }
  return { tabs, active, dirty };
}

export function swapCompare(s: TabsState, id: string): TabsState {
  const at = s.tabs.findIndex((t) => t.id === id);
  const tab = s.tabs[at];
  if (!tab || tab.kind !== 'compare') return s;
  const swapped = compareTab(tab.right, tab.left);
  if (s.tabs.some((t) => t.id === swapped.id)) return s;
  const tabs = [...s.tabs];
  tabs[at] = swapped;
  const { [id]: _dropped, ...dirty } = s.dirty;
  return { tabs, active: s.active === id ? swapped.id : s.active, dirty };
}
