import { useEffect, useRef } from 'react';
import type { UnlistenFn } from './bridge';

type Handler<T> = (payload: T) => void | Promise<void>;
type Subscribe<T> = (handler: Handler<T>) => Promise<UnlistenFn>;

// Subscribes while mounted (and while `enabled`); a subscription that settles
// after unmount is undone as soon as it does. The latest handler is called,
// and what it returns is handed back to the event's delivery.
export function useSubscription<T>(subscribe: Subscribe<T>, handler: Handler<T>, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let active = true;
    let pending: Promise<UnlistenFn>;
    try {
      pending = subscribe((payload) => (active ? latest.current(payload) : undefined));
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
