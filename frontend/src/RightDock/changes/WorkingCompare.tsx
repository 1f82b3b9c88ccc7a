// HEAD against the working copy of one file; the working copy is editable.
import { useEffect, useRef, useState } from 'react';
import { formatCombo, fsFileInfo, gitFileVersions } from '../../shortcuts';
import { openInEditor } from '../../main/markdown/dockChannel';
import { errorText } from '../shared/format';
import { ErrorStrip } from '../shared/pieces';
import { SaveButton } from '../shared/SaveButton';
import { useSaveKey } from '../shared/useSaveKey';
import { DiffView } from '../diff/DiffView';
import { useFileText } from '../editor/useFileText';

interface Versions {
  head: string | null;
  working: string | null;
  path: string;
  binary: boolean;
}

export function WorkingCompare({ root, file, visible, onSaved }: { root: string; file: string; visible: boolean; onSaved: () => void }) {
  const [versions, setVersions] = useState<Versions | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const text = useFileText();
  const loadedFor = useRef<string | null>(null);

  useEffect(() => {
    let current = true;
    gitFileVersions<Versions>(root, file).then(
      (v) => {
        if (!current) return;
        setVersions(v);
        loadedFor.current = file;
        text.loaded(v.working ?? '');
      },
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [root, file]);

  const save = async () => {
    if (!versions || versions.working === null) return;
    const crlf = await fsFileInfo<{ crlf: boolean }>(versions.path).then(
      (i) => i.crlf === true,
      () => false,
    );
    const failed = await text.save(versions.path, crlf);
    setSaveError(failed);
    if (!failed) onSaved();
  };
  useSaveKey(visible && !!versions && versions.working !== null, () => void save());

  if (!versions) {
    if (error) return <div className="flex h-full items-center justify-center p-6 text-center text-[12.5px] text-danger">{error}</div>;
    return <div className="p-4 text-[12.5px] text-muted">Loading…</div>;
  }
  if (versions.binary) return <div className="p-4 text-[12.5px] text-muted">Binary file - no text to compare.</div>;
  const exists = versions.working !== null;
  return (
    <div className="flex h-full flex-col">
      {saveError && <ErrorStrip text={saveError} />}
      <div className="min-h-0 flex-1">
        <DiffView
          left={{ label: versions.head === null ? 'HEAD (new file)' : 'HEAD', title: `${file} at HEAD`, text: versions.head ?? '', path: file }}
          right={{ label: exists ? 'Working copy' : 'Working copy (deleted)', title: versions.path, text: text.text, path: file }}
          rightEditable={exists}
          onRightChange={text.setText}
          active={visible}
          actions={
            <>
              {exists && (
                <button type="button" className="dock-button h-6 px-2" onClick={() => openInEditor(versions.path)}>
                  Open in the editor
                </button>
              )}
              <SaveButton title={`Save the working copy (${formatCombo('Mod+S')})`} dirty={text.dirty} saving={text.saving} justSaved={text.justSaved} onSave={() => void save()} />
            </>
          }
        />
      </div>
    </div>
  );
}
