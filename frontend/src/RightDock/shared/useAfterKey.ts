// Runs `apply` in a task of its own after an editor's key, once for any
// number of keys before it. A microtask would run inside the key's handling,
// while its event is still current: the page would render at the key's
// priority, before the next key is read. `apply` reads the newest values
// when it runs, so anything set since the key is not undone.
import { useCallback, useEffect, useRef } from 'react';

export function useAfterKey(apply: () => void): () => void {
  const latest = useRef(apply);
  latest.current = apply;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      timer.current = undefined;
    },
    [],
  );
  return useCallback(() => {
    if (timer.current !== undefined) return;
    timer.current = setTimeout(() => {
      timer.current = undefined;
      latest.current();
    }, 0);
  }, []);
}
