// The keyed loader and the status reporter of the dock's viewers.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { errorText } from './format';

export interface Keyed<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
}

// Runs `load` whenever `key` changes; an answer for an older key is dropped.
export function useKeyedLoader<T>(key: string, load: (key: string) => Promise<T>): Keyed<T> {
  const [state, setState] = useState<{ key: string | null; data: T | null; error: string | null }>({ key: null, data: null, error: null });
  const loader = useRef(load);
  loader.current = load;
  useEffect(() => {
    let current = true;
    loader.current(key).then(
      (data) => current && setState({ key, data, error: null }),
      (e) => current && setState({ key, data: null, error: errorText(e) }),
    );
    return () => {
      current = false;
    };
  }, [key]);
  if (state.key !== key) return { data: null, error: null, loading: true };
  return { data: state.data, error: state.error, loading: false };
}

export type StatusSink = (texts: string[]) => void;

// Reports the texts only when they change; null reports nothing.
export function useStatusReport(onStatus: StatusSink | undefined, texts: string[] | null) {
  const last = useRef<string | null>(null);
  const joined = texts ? texts.join('|') : null;
  useEffect(() => {
    if (joined === null || joined === last.current || !texts) return;
    last.current = joined;
    onStatus?.(texts);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [joined, onStatus]);
}

// Whether the element is narrower than `px` (false until measured).
export function useNarrower(element: RefObject<HTMLElement | null>, px: number): boolean {
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const el = element.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const measure = () => setNarrow(el.clientWidth > 0 && el.clientWidth < px);
    measure();
    const ob = new ResizeObserver(measure);
    ob.observe(el);
    return () => ob.disconnect();
  }, [element, px]);
  return narrow;
}
