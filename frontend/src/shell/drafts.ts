// What the user typed and has not sent yet, kept by key for the page's
// lifetime: a field drawn anew (another view shown in between, another chat
// opened and this one reopened) gets its text back. Nothing is stored.
import { useCallback, useState } from 'react';

const kept = new Map<string, unknown>();

export function hasDraft(key: string): boolean {
  return kept.has(key);
}

// Hands the drafts kept under `from` and its "from:…" keys to `to` (a chat
// that is replaced by a new one).
export function moveDrafts(from: string, to: string): void {
  for (const [key, value] of [...kept]) {
    if (key !== from && !key.startsWith(`${from}:`)) continue;
    kept.delete(key);
    kept.set(to + key.slice(from.length), value);
  }
}

// Drops every draft (a sign-out: the next user starts with empty fields).
export function clearDrafts(): void {
  kept.clear();
}

type Update<T> = T | ((current: T) => T);

// useState whose value outlives the component, under `key`; a new key shows
// that key's draft, or `initial` when it has none.
export function useDraft<T>(key: string, initial: T): [T, (next: Update<T>) => void] {
  const read = () => (kept.has(key) ? (kept.get(key) as T) : initial);
  const [state, setState] = useState(() => ({ key, value: read() }));
  let value = state.value;
  if (state.key !== key) {
    value = read();
    setState({ key, value });
  }
  // Every change goes through here, so the map always holds the latest value.
  const set = useCallback(
    (next: Update<T>) => {
      const base = kept.has(key) ? (kept.get(key) as T) : initial;
      const v = typeof next === 'function' ? (next as (c: T) => T)(base) : next;
      kept.set(key, v);
      setState({ key, value: v });
    },
    // `initial` is read only for a key with no draft yet.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key],
  );
  return [value, set];
}
