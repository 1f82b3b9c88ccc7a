// The panel's terminal tabs: creating, closing, selecting and splitting.
import { useCallback, useRef, useState } from 'react';
import { newId, PLATFORM, ptyKill } from '../../shortcuts';
import type { ShellCatalogue, TerminalHandle, TerminalTab } from './types';

const ignore = () => {};
let created = 0;

export function makeTab(shellId: string | null, catalogue: ShellCatalogue): TerminalTab {
  const shell = catalogue.shells.find((s) => s.id === shellId) ?? null;
  created += 1;
  return {
    id: newId(),
    shell: shell?.id ?? shellId,
    label: `${shell ? shell.label : 'Terminal'} ${created}`,
    kind: shell?.kind ?? (PLATFORM === 'windows' ? 'powershell' : 'bash'),
    exited: false,
    exitCode: null,
    unread: false,
    bell: false,
  };
}

export function useTerminalTabs(catalogue: ShellCatalogue | null, defaultShell: () => string | null) {
  const [tabs, setTabs] = useState<TerminalTab[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const [split, setSplit] = useState<string | null>(null);
  const handles = useRef(new Map<string, TerminalHandle>());
  const state = useRef({ tabs, active, split });
  state.current = { tabs, active, split };

  const add = useCallback(
    (shell: string | null, forSplit = false) => {
      if (!catalogue) return null;
      const tab = makeTab(shell ?? defaultShell(), catalogue);
      setTabs((t) => [...t, tab]);
      if (forSplit) setSplit(tab.id);
      else setActive(tab.id);
      return tab;
    },
    [catalogue, defaultShell],
  );

  const close = useCallback(
    (id: string) => {
      ptyKill(id).catch(ignore);
      handles.current.delete(id);
      const { tabs: list, active: current } = state.current;
      const rest = list.filter((t) => t.id !== id);
      setSplit((s) => (s === id ? null : s));
      if (rest.length === 0 && catalogue) {
        const fresh = makeTab(defaultShell(), catalogue);
        setTabs([fresh]);
        setActive(fresh.id);
        return;
      }
      setTabs(rest);
      if (current === id) setActive(rest[rest.length - 1]?.id ?? null);
    },
    [catalogue, defaultShell],
  );

  const patch = useCallback((id: string, fields: Partial<TerminalTab>) => {
    setTabs((list) => {
      const at = list.findIndex((t) => t.id === id);
      if (at < 0) return list;
      const tab = list[at];
      if (Object.entries(fields).every(([k, v]) => tab[k as keyof TerminalTab] === v)) return list;
      const next = [...list];
      next[at] = { ...tab, ...fields };
      return next;
    });
  }, []);

  const select = useCallback(
    (id: string) => {
      setActive(id);
      patch(id, { unread: false, bell: false });
    },
    [patch],
  );

  const cycle = useCallback(
    (step: number) => {
      const { tabs: list, active: current } = state.current;
      if (list.length < 2) return;
      const at = list.findIndex((t) => t.id === current);
      select(list[(at + step + list.length) % list.length].id);
    },
    [select],
  );

  return { tabs, active, split, setSplit, handles, add, close, patch, select, cycle };
}
