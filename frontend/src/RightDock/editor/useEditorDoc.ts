// A file tab's text as the editor holds it: the document itself (a
// CodeMirror Text, so a key costs no copy of a large file) and the document
// last loaded or saved.
import { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { useCallback, useRef } from 'react';
import { useSavedText } from '../shared/useSavedText';

const textOf = (s: string) => Text.of(s.split('\n'));
const same = (a: Text, b: Text) => a.eq(b);
const asText = (t: Text) => t.toString();

export function useEditorDoc() {
  const s = useSavedText<Text>(Text.empty, same, asText);
  const view = useRef<EditorView | null>(null);
  const { load, setCurrent } = s;
  // The string last loaded, while the document is still that load: an editor
  // starts from it rather than from a join of a large file's lines.
  const loadedFrom = useRef<{ doc: Text; text: string } | null>(null);
  const loaded = useCallback(
    (value: string) => {
      const doc = textOf(value);
      loadedFrom.current = { doc, text: value };
      load(doc);
    },
    [load],
  );
  // The text for an editor created now.
  const startText = () => {
    const from = loadedFrom.current;
    loadedFrom.current = null;
    const doc = s.newestText();
    return from && from.doc === doc ? from.text : doc.toString();
  };

  // A text from outside the editor (formatting, the compare view) replaces the document.
  const replace = useCallback(
    (value: string) => {
      const v = view.current;
      if (v) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: value } });
      else setCurrent(textOf(value));
    },
    [setCurrent],
  );

  // The file read again from disk: both the saved and the edited text, and
  // the editor's document when an editor is open.
  const reloaded = useCallback(
    (value: string) => {
      loaded(value);
      const v = view.current;
      if (v) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: value } });
    },
    [loaded],
  );

  return { doc: s.current, setDoc: setCurrent, setDocSoon: s.setCurrentSoon, saved: s.saved, loaded, reloaded, startText, replace, save: s.save, saving: s.saving, justSaved: s.justSaved, dirty: s.dirty, newestDoc: s.newestText, dirtyNow: s.dirtyNow, view };
}
