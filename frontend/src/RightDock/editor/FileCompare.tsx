// A compare tab: two text files, the right one editable and saved in place.
import { FileWarning } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { formatCombo } from '../../shortcuts';
import { errorText } from '../shared/format';
import { baseName, relativeTo } from '../shared/paths';
import { ErrorStrip, Skeleton } from '../shared/pieces';
import { SaveButton } from '../shared/SaveButton';
import { notifyFilesChanged } from '../shared/fileChanges';
import { useSaveKey } from '../shared/useSaveKey';
import { DiffView } from '../diff/DiffView';
import { loadCompareSide, sideLabel } from './compareLoad';
import { useFileText } from './useFileText';

export interface FileCompareProps {
  left: string;
  right: string;
  root: string;
  active: boolean;
  onSwap: () => void;
  onDirtyChange: (dirty: boolean) => void;
}

export function FileCompare({ left, right, root, active, onSwap, onDirtyChange }: FileCompareProps) {
  const [leftText, setLeftText] = useState<string | null>(null);
  const [crlf, setCrlf] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const file = useFileText();
  const rightRef = useRef(right);
  rightRef.current = right;

  useEffect(() => {
    let current = true;
    Promise.all([loadCompareSide(left), loadCompareSide(right)]).then(
      ([l, r]) => {
        if (!current) return;
        setLeftText(l.text);
        setCrlf(r.crlf);
        file.loaded(r.text);
      },
      (e) => current && setLoadError(errorText(e)),
    );
    return () => {
      current = false;
    };
    // Loaded once per tab: a moved side keeps its edits.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const report = useRef(onDirtyChange);
  report.current = onDirtyChange;
  useEffect(() => report.current(file.dirty), [file.dirty]);

  const save = async () => {
    const failed = await file.save(rightRef.current, crlf);
    setSaveError(failed);
    if (!failed) notifyFilesChanged();
  };
  useSaveKey(active && leftText !== null, () => void save());

  if (loadError)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <FileWarning size={32} aria-hidden className="text-muted" />
        <div className="text-[14px] font-semibold">Can't compare these files</div>
        <div className="max-w-[360px] text-[12.5px] text-secondary" data-testid="compare-error">
          {loadError}
        </div>
      </div>
    );
  if (leftText === null) return <Skeleton />;
  return (
    <div className="flex h-full flex-col">
      {saveError && <ErrorStrip text={saveError} />}
      <div className="min-h-0 flex-1">
        <DiffView
          left={{ label: sideLabel(left, right, relativeTo(root, left)), title: left, text: leftText, path: left }}
          right={{ label: sideLabel(right, left, relativeTo(root, right)), title: right, text: file.text, path: right }}
          rightEditable
          onRightChange={file.setText}
          active={active}
          onSwap={file.dirty ? undefined : onSwap}
          actions={
            <SaveButton
              title={`Save ${baseName(right)} (${formatCombo('Mod+S')})`}
              dirty={file.dirty}
              saving={file.saving}
              justSaved={file.justSaved}
              onSave={() => void save()}
            />
          }
        />
      </div>
    </div>
  );
}
