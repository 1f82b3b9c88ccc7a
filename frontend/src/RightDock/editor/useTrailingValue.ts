import { startTransition, useEffect, useRef, useState } from 'react';

// Typing pauses shorter than this count as one burst.
export const TRAIL_IDLE_MS = 150;
// While a burst goes on, the value still moves this often.
export const TRAIL_MAX_WAIT_MS = 500;

// A value that trails `value` while `paced`: it follows once `value` has stayed
// put for TRAIL_IDLE_MS, and at least every TRAIL_MAX_WAIT_MS while it keeps
// changing, as a transition, so a costly view of it is rebuilt between keys
// rather than on each one. Unpaced, or on the render that starts pacing, it is
// `value` itself.
export function useTrailingValue<T>(value: T, paced: boolean): T {
  const [shown, setShown] = useState(value);
  const pendingSince = useRef<number | null>(null);
  const wasPaced = useRef(paced);
  const immediate = !paced || !wasPaced.current;
  useEffect(() => {
    wasPaced.current = paced;
  });
  useEffect(() => {
    if (Object.is(value, shown)) {
      pendingSince.current = null;
      return;
    }
    if (immediate) {
      pendingSince.current = null;
      setShown(value);
      return;
    }
    const now = performance.now();
    pendingSince.current ??= now;
    const wait = Math.max(0, Math.min(TRAIL_IDLE_MS, pendingSince.current + TRAIL_MAX_WAIT_MS - now));
    const timer = setTimeout(() => {
      pendingSince.current = null;
      startTransition(() => setShown(value));
    }, wait);
    return () => clearTimeout(timer);
  }, [value, shown, immediate]);
  return immediate ? value : shown;
}
