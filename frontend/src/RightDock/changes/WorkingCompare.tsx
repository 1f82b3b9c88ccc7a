// HEAD against the working copy of one file; the working copy is editable.
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatCombo, fsFileInfo, gitFileVersions, type GitFileVersions } from '../../shortcuts';
import { openInEditor } from '../../ui/markdown/dockChannel';
import { errorText } from '../shared/format';
import { baseName } from '../shared/paths';
import { useCheckWhenShown, useDiskGuard } from '../shared/diskChange';
import { ErrorStrip } from '../shared/pieces';
import { SaveButton } from '../shared/SaveButton';
import { useSaveKey } from '../shared/useSaveKey';
import { DiffView } from '../diff/DiffView';
import { useFileText } from '../editor/useFileText';

interface WorkingCompareProps {
  root: string;
  file: string;
  visible: boolean;
  onSaved: () => void;
  onDirtyChange: (dirty: boolean) => void;
}

export function WorkingCompare({ root, file, visible, onSaved, onDirtyChange }: WorkingCompareProps) {
  const [versions, setVersions] = useState<GitFileVersions | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const text = useFileText();
  const diskPath = useRef<string | null>(null);
  const disk = useDiskGuard(diskPath);
  const generation = useRef(0);

  // On a reload the stamp is read before the versions, so a change landing
  // between the two reads shows at the next check rather than being missed.
  const load = useCallback(async () => {
    const mine = ++generation.current;
    const stamp = diskPath.current ? await fsFileInfo(diskPath.current).catch(() => null) : null;
    try {
      const v = await gitFileVersions(root, file);
      if (mine !== generation.current) return;
      diskPath.current = v.path;
      disk.remember(stamp ?? (await fsFileInfo(v.path).catch(() => null)));
      setVersions(v);
      text.loaded(v.working ?? '');
    } catch (e) {
      if (mine === generation.current) setError(errorText(e));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [root, file]);

  useEffect(() => {
    void load();
    return () => {
      generation.current++;
    };
  }, [load]);

  const dirtyReport = useRef(onDirtyChange);
  dirtyReport.current = onDirtyChange;
  useEffect(() => dirtyReport.current(text.dirty), [text.dirty]);

  // A clean working copy follows the file; one with edits asks when it is saved.
  const dirtyNow = useRef(text.dirty);
  dirtyNow.current = text.dirty;
  useCheckWhenShown(visible, () => {
    if (text.dirty || text.saving) return;
    void disk.changedOnDisk().then((now) => {
      if (now && !dirtyNow.current) void load();
    });
  });

  const save = async () => {
    if (!versions || versions.working === null || !text.dirty || text.saving) return;
    const { choice } = await disk.confirmSave(baseName(versions.path));
    if (choice === 'cancel') return;
    if (choice === 'reload') {
      await load();
      return;
    }
    const crlf = await fsFileInfo(versions.path).then(
      (i) => i.crlf === true,
      () => false,
    );
    const failed = await text.save(versions.path, crlf);
    setSaveError(failed);
    if (failed) return;
    await disk.rememberNow();
    onSaved();
  };
  useSaveKey(visible && !!versions && versions.working !== null, () => void save());

  if (!versions) {
    if (error) return <div className="flex h-full items-center justify-center p-6 text-center text-[12.5px] text-danger">{error}</div>;
    return <div className="p-4 text-[12.5px] text-muted">Loading…</div>;
  }
  if (versions.binary) return <div className="p-4 text-[12.5px] text-muted">Binary file - no text to compare.</div>;
  const exists = versions.working !== null;
  return (
    <div className="relative flex h-full flex-col">
      {disk.dialog}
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
