// Rendered bots fade in together once nothing is left to build, or after 4 s.
import { buildsPending, onCacheChange } from './caches';
import { setUrgency } from './idleQueue';

export const REVEAL_TIMEOUT_MS = 4000;

interface Waiting {
  ready: boolean;
  show: () => void;
}

const waiting = new Set<Waiting>();
setUrgency(() => waiting.size > 0);

function check() {
  if (buildsPending()) return;
  const all = [...waiting];
  if (!all.length || !all.every((w) => w.ready)) return;
  waiting.clear();
  for (const w of all) w.show();
}

let watching = false;

// Registers a bot that waits; returns what it calls once its first complete
// frame is drawn, and what it calls to stop waiting (unmount).
export function waitForReveal(show: () => void): { ready: () => void; cancel: () => void } {
  if (!watching) {
    watching = true;
    onCacheChange(() => queueMicrotask(check));
  }
  const entry: Waiting = { ready: false, show };
  waiting.add(entry);
  const timer = setTimeout(() => {
    if (waiting.delete(entry)) show();
    check();
  }, REVEAL_TIMEOUT_MS);
  return {
    ready: () => {
      entry.ready = true;
      check();
    },
    cancel: () => {
      clearTimeout(timer);
      waiting.delete(entry);
      check();
    },
  };
}
