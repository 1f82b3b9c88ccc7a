// Sends the latest value `delayMs` after the last call. A save still waiting
// when the page is left goes out all the same: the timer outlives the page.
import { useCallback, useRef } from 'react';

export const SAVE_DELAY_MS = 350;

export function useDelayedSave<T>(send: (value: T) => void, delayMs = SAVE_DELAY_MS): (value: T) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(send);
  latest.current = send;
  return useCallback(
    (value: T) => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        latest.current(value);
      }, delayMs);
    },
    [delayMs],
  );
}
