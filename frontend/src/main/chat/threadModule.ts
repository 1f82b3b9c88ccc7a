// The thread and its markdown load with the first message, not with the page.
// Loaded by hand rather than through Suspense: React holds back a suspended
// boundary's content for a while after its fallback shows, which a long
// stored chat would wait out before its first paint.
import { useEffect, useReducer } from 'react';

type Thread = typeof import('./ChatThread').ChatThread;

let thread: Thread | null = null;
let loading: Promise<Thread> | null = null;

export function loadChatThread(): Promise<Thread> {
  if (!loading) {
    loading = import('./ChatThread').then((m) => (thread = m.ChatThread));
    // A failed fetch is tried again on the next call.
    loading.catch(() => (loading = null));
  }
  return loading;
}

// The thread component once loaded, else null while it loads.
export function useChatThread(wanted: boolean): Thread | null {
  const [, loaded] = useReducer((n: number) => n + 1, 0);
  const shown = thread;
  useEffect(() => {
    if (!wanted || shown) return;
    // The code may have arrived between this render and its effect.
    if (thread) {
      loaded();
      return;
    }
    let alive = true;
    loadChatThread().then(
      () => alive && loaded(),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [wanted, shown]);
  return shown;
}
