// Whether an element has been in view yet, for work a long list should do
// only for the rows the user reaches. One observer serves the whole page.
import { useEffect, useRef, useState, type RefObject } from 'react';

const waiting = new Map<Element, () => void>();
let observer: IntersectionObserver | null = null;

function onEntries(entries: IntersectionObserverEntry[]) {
  for (const e of entries) {
    const seen = e.isIntersecting ? waiting.get(e.target) : undefined;
    if (!seen) continue;
    waiting.delete(e.target);
    observer?.unobserve(e.target);
    seen();
  }
}

function watch(el: Element, seen: () => void): () => void {
  observer ??= new IntersectionObserver(onEntries);
  waiting.set(el, seen);
  observer.observe(el);
  return () => {
    waiting.delete(el);
    observer?.unobserve(el);
  };
}

// True from the first time the element shows; without an observer, or when
// not `watching`, at once.
export function useSeen<T extends Element>(watching = true): [boolean, RefObject<T | null>] {
  const ref = useRef<T>(null);
  const [seen, setSeen] = useState(() => !watching || typeof IntersectionObserver !== 'function');
  useEffect(() => {
    const el = ref.current;
    if (seen || !el) return;
    return watch(el, () => setSeen(true));
  }, [seen]);
  return [seen, ref];
}
