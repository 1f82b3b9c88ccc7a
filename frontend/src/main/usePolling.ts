// Calls `poll` at once and then every `everyMs` while mounted and `enabled`;
// while the page is hidden the timer rests. A change of `key` starts afresh.
import { useEffect, useRef } from 'react';

export function usePolling(poll: () => void, everyMs: number, enabled = true, key: unknown = null): void {
  const latest = useRef(poll);
  latest.current = poll;
  useEffect(() => {
    if (!enabled) return;
    let timer: ReturnType<typeof setInterval> | null = null;
    const tick = () => latest.current();
    const start = () => {
      if (!timer && document.visibilityState !== 'hidden') timer = setInterval(tick, everyMs);
    };
    const stop = () => {
      if (timer) clearInterval(timer);
      timer = null;
    };
    const onVisibility = () => (document.visibilityState === 'hidden' ? stop() : start());
    tick();
    start();
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [everyMs, enabled, key]);
}
