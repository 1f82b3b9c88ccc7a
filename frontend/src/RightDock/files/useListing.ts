// The tree's lazily filled listing cache and its expanded folders.
import { useCallback, useRef, useState } from 'react';
import { fsListDir, type DirEntry } from '../../shortcuts';
import { errorText } from '../shared/format';

export function useListing(root: string) {
  const [cache, setCache] = useState<Record<string, DirEntry[]>>({});
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const cacheRef = useRef(cache);
  cacheRef.current = cache;
  const generation = useRef(0);

  const load = useCallback(
    async (path: string): Promise<DirEntry[]> => {
      const gen = generation.current;
      let list: DirEntry[] = [];
      try {
        const got = await fsListDir(path);
        list = Array.isArray(got) ? got : [];
      } catch (e) {
        if (gen === generation.current && path === root) setError(errorText(e));
      }
      if (gen === generation.current) {
        cacheRef.current = { ...cacheRef.current, [path]: list };
        setCache((c) => ({ ...c, [path]: list }));
      }
      return list;
    },
    [root],
  );

  const reset = useCallback(() => {
    generation.current++;
    cacheRef.current = {};
    setCache({});
    setExpanded(new Set());
    setError(null);
  }, []);

  const expand = useCallback((paths: string[]) => setExpanded((s) => new Set([...s, ...paths])), []);

  const toggle = useCallback(
    (path: string) => {
      setExpanded((s) => {
        const next = new Set(s);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      });
      if (!cacheRef.current[path]) void load(path);
    },
    [load],
  );

  const ensure = useCallback((path: string) => cacheRef.current[path] ?? load(path), [load]);

  return { cache, cacheRef, expanded, error, setError, load, reset, expand, toggle, ensure };
}
