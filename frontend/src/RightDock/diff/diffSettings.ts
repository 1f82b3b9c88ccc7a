// The diff layout and hide-unchanged choices every diff of the dock shares.
import { useSyncExternalStore } from 'react';
import { readOnOff, readText, writeOnOff, writeText } from '../../shortcuts';

export type DiffLayout = 'split' | 'unified';

const LAYOUT_KEY = 'trovik-diff-layout';
const COLLAPSE_KEY = 'trovik-diff-collapse';
const listeners = new Set<() => void>();
let state = { layout: (readText(LAYOUT_KEY) === 'unified' ? 'unified' : 'split') as DiffLayout, collapse: readOnOff(COLLAPSE_KEY, true) };

export const diffSettings = {
  get: () => state,
  setLayout(layout: DiffLayout) {
    state = { ...state, layout };
    writeText(LAYOUT_KEY, layout);
    for (const l of [...listeners]) l();
  },
  setCollapse(collapse: boolean) {
    state = { ...state, collapse };
    writeOnOff(COLLAPSE_KEY, collapse);
    for (const l of [...listeners]) l();
  },
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
};

export const useDiffSettings = () => useSyncExternalStore(diffSettings.subscribe, diffSettings.get);

// The badge over a diff.
export function changeBadge(count: number, current: number): string {
  if (count === 0) return 'No differences';
  if (current > 0) return `${current} of ${count} changes`;
  return `${count} ${count === 1 ? 'change' : 'changes'}`;
}
