// Whether the desktop asks for reduced motion, live.
const QUERY = '(prefers-reduced-motion: reduce)';
const listeners = new Set<(reduced: boolean) => void>();
let media: MediaQueryList | null = null;

function query(): MediaQueryList | null {
  if (media || typeof window === 'undefined' || typeof window.matchMedia !== 'function') return media;
  media = window.matchMedia(QUERY);
  media.addEventListener?.('change', () => {
    for (const fn of [...listeners]) fn(media!.matches);
  });
  return media;
}

export function prefersReducedMotion(): boolean {
  return query()?.matches ?? false;
}

export function onReducedMotionChange(fn: (reduced: boolean) => void): () => void {
  query();
  listeners.add(fn);
  return () => listeners.delete(fn);
}
