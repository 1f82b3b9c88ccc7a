// A text being edited, the version last loaded or saved, and its save: a
// save marks as saved only the version it wrote (keys typed during the write
// stay unsaved). `same` and `asText` say how versions compare and are written.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { fsWriteTextFile } from '../../shortcuts';
import { errorText, toFileEnds } from './format';
import { useAfterKey } from './useAfterKey';

export function useSavedText<T>(empty: T, same: (a: T, b: T) => boolean, asText: (v: T) => string) {
  const [current, setCurrentState] = useState<T>(empty);
  const [saved, setSaved] = useState<T>(empty);
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const latest = useRef({ saved, saving });
  latest.current = { saved, saving };
  // The newest text, ahead of a render still to come: a save and a check
  // of the disk read this.
  const newest = useRef<T>(empty);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const setCurrent = useCallback((value: T) => {
    newest.current = value;
    setCurrentState(value);
  }, []);
  // From an editor's key: the text is current at once, its render comes
  // after the key's own handling.
  const renderAfterKey = useAfterKey(() => setCurrentState(newest.current));
  const setCurrentSoon = useCallback((value: T) => {
    newest.current = value;
    renderAfterKey();
  }, [renderAfterKey]);
  const load = useCallback((value: T) => {
    setCurrent(value);
    setSaved(value);
  }, [setCurrent]);
  const newestText = useCallback(() => newest.current, []);
  const dirtyNow = useCallback(() => !same(newest.current, latest.current.saved), [same]);

  // Resolves to the error text, or null once written (or when nothing changed).
  const save = useCallback(
    async (path: string, crlf: boolean): Promise<string | null> => {
      const { saved: before, saving: busy } = latest.current;
      const written = newest.current;
      if (busy || same(written, before)) return null;
      setSaving(true);
      latest.current.saving = true;
      try {
        await fsWriteTextFile(path, toFileEnds(asText(written), crlf));
        setSaved(written);
        setJustSaved(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setJustSaved(false), 1400);
        return null;
      } catch (e) {
        return errorText(e);
      } finally {
        latest.current.saving = false;
        setSaving(false);
      }
    },
    [same, asText],
  );

  const dirty = useMemo(() => !same(current, saved), [same, current, saved]);
  return { current, setCurrent, setCurrentSoon, saved, load, save, saving, justSaved, dirty, newestText, dirtyNow };
}
