// A state set from an editor's key, applied in a task of its own, newest
// value only. A microtask would run inside the key's handling, while its
// event is still current: the page would render at the key's priority,
// before the next key is read.
import { useCallback, useEffect, useRef } from 'react';

export function useSetAfterKey<T>(set: (value: T) => void): (value: T) => void {
  const pending = useRef<{ value: T } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      pending.current = null;
    },
    [],
  );
  return useCallback(
    (value: T) => {
      const waiting = pending.current !== null;
      pending.current = { value };
      if (waiting) return;
      timer.current = setTimeout(() => {
        const newest = pending.current;
        pending.current = null;
        if (newest) set(newest.value);
      }, 0);
    },
    [set],
  );
}
