import { useEffect, useRef } from 'react';
import type { UnlistenFn } from './bridge';

type Subscribe<T> = (handler: (payload: T) => void) => Promise<UnlistenFn>;

// Subscribes while mounted (and while `enabled`); a subscription that settles
// after unmount is undone as soon as it does. The latest handler is called.
export function useSubscription<T>(subscribe: Subscribe<T>, handler: (payload: T) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let active = true;
    let pending: Promise<UnlistenFn>;
    try {
      pending = subscribe((payload) => {
        if (active) latest.current(payload);
      });
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending.catch(() => {});
    return () => {
      active = false;
      pending.then(
        (unlisten) => unlisten().catch(() => {}),
        () => {},
      );
    };
  }, [subscribe, enabled]);
}
