// A file tab's text as the editor holds it: the document itself (a
// CodeMirror Text, so a key costs no copy of a large file) and the document
// last loaded or saved. A save marks as saved only the document it wrote.
import { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { useCallback, useMemo, useRef, useState } from 'react';
import { fsWriteTextFile } from '../../shortcuts';
import { errorText, toFileEnds } from '../shared/format';

const textOf = (s: string) => Text.of(s.split('\n'));

export function useEditorDoc() {
  const [doc, setDoc] = useState<Text>(Text.empty);
  const [saved, setSaved] = useState<Text>(Text.empty);
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ doc, saved, saving });
  latest.current = { doc, saved, saving };
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const loaded = useCallback((value: string) => {
    const t = textOf(value);
    setDoc(t);
    setSaved(t);
  }, []);

  // A text from outside the editor (formatting, the compare view) replaces the document.
  const replace = useCallback((value: string) => {
    const v = view.current;
    if (v) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: value } });
    else setDoc(textOf(value));
  }, []);

  const save = useCallback(async (path: string, crlf: boolean): Promise<string | null> => {
    const { doc: written, saved: before, saving: busy } = latest.current;
    if (busy || written.eq(before)) return null;
    setSaving(true);
    latest.current.saving = true;
    try {
      await fsWriteTextFile(path, toFileEnds(written.toString(), crlf));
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

  const dirty = useMemo(() => !doc.eq(saved), [doc, saved]);
  return { doc, setDoc, saved, loaded, replace, save, saving, justSaved, dirty, view };
}
