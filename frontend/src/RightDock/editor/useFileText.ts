// A text tab's loaded and edited text and its save, which marks as saved only
// the text it wrote (keys typed during the write stay unsaved).
import { useCallback, useRef, useState } from 'react';
import { fsWriteTextFile } from '../../shortcuts';
import { errorText, toFileEnds } from '../shared/format';

export function useFileText() {
  const [text, setText] = useState('');
  const [saved, setSaved] = useState('');
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const latest = useRef({ text, saved, saving });
  latest.current = { text, saved, saving };
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const loaded = useCallback((value: string) => {
    setText(value);
    setSaved(value);
  }, []);

  // Resolves to the error text, or null once written.
  const save = useCallback(async (path: string, crlf: boolean): Promise<string | null> => {
    const { text: written, saved: before, saving: busy } = latest.current;
    if (busy || written === before) return null;
    setSaving(true);
    latest.current.saving = true;
    try {
      await fsWriteTextFile(path, toFileEnds(written, crlf));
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
  }, []);

  return { text, setText, saved, loaded, save, saving, justSaved, dirty: text !== saved };
}
