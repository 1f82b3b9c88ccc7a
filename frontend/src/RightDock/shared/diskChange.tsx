// A file changed on disk after it was loaded: the size and modification
// time seen at load against what the disk holds now, and the question put
// before a save would write over it.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { fsFileInfo, type FileInfo } from '../../shortcuts';

export type DiskStamp = Pick<FileInfo, 'size' | 'modified_ms'>;

export type DiskChoice = 'overwrite' | 'reload' | 'cancel';

export const stampOf = (info: DiskStamp): DiskStamp => ({ size: info.size, modified_ms: info.modified_ms });
export const sameStamp = (a: DiskStamp, b: DiskStamp) => a.size === b.size && a.modified_ms === b.modified_ms;

function DiskChangedDialog({ name, onChoice }: { name: string; onChoice: (c: DiskChoice) => void }) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  const title = `${name} changed on disk`;
  return (
    <div className="absolute inset-0 z-30 flex items-center justify-center bg-black/30" data-testid="disk-changed">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="w-[360px] max-w-[90%] rounded-lg border border-default bg-secondary p-4 shadow-lg"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onChoice('cancel');
          }
        }}
      >
        <h3 className="mb-1 text-[13.5px] font-semibold text-primary">{title}</h3>
        <p className="mb-3 text-[12.5px] text-secondary">It changed after you opened it. Save over it, or reload it and lose your edits?</p>
        <div className="flex justify-end gap-2">
          <button type="button" className="dock-button" onClick={() => onChoice('overwrite')}>
            Overwrite
          </button>
          <button type="button" className="dock-button" onClick={() => onChoice('reload')}>
            Reload
          </button>
          <button ref={first} type="button" className="dock-button" data-brand onClick={() => onChoice('cancel')}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}

// ask(name) shows the question (once at a time: a second ask while one is
// open answers "cancel") and resolves to the user's choice.
export function useDiskQuestion() {
  const [pending, setPending] = useState<{ name: string; resolve: (c: DiskChoice) => void } | null>(null);
  const open = useRef(false);
  const ask = useCallback((name: string) => {
    if (open.current) return Promise.resolve<DiskChoice>('cancel');
    open.current = true;
    return new Promise<DiskChoice>((resolve) => setPending({ name, resolve }));
  }, []);
  const dialog = pending && (
    <DiskChangedDialog
      name={pending.name}
      onChoice={(c) => {
        open.current = false;
        setPending(null);
        pending.resolve(c);
      }}
    />
  );
  return { ask, dialog };
}

// The stamp of a file as last loaded or saved, the check of the disk against
// it, and the question before a save over a file that changed.
export function useDiskGuard(path: RefObject<string | null>) {
  const stamp = useRef<DiskStamp | null>(null);
  const { ask, dialog } = useDiskQuestion();
  // Null when it cannot be read: a vanished file is written again by a save.
  const readNow = useCallback(() => (path.current ? fsFileInfo(path.current).catch(() => null) : Promise.resolve(null)), [path]);
  const remember = useCallback((info: DiskStamp | null) => {
    stamp.current = info && stampOf(info);
  }, []);
  const rememberNow = useCallback(async () => {
    const got = await readNow();
    if (got) stamp.current = stampOf(got);
  }, [readNow]);
  // What the disk holds now when it changed since the last load or save, else null.
  const changedOnDisk = useCallback(async () => {
    if (!stamp.current) return null;
    const got = await readNow();
    return got && stamp.current && !sameStamp(got, stamp.current) ? got : null;
  }, [readNow]);
  // Before a save: "overwrite" when the file did not change, else the user's choice.
  const confirmSave = useCallback(
    async (name: string): Promise<{ choice: DiskChoice; now: FileInfo | null }> => {
      const now = await changedOnDisk();
      return { choice: now ? await ask(name) : 'overwrite', now };
    },
    [changedOnDisk, ask],
  );
  return { remember, rememberNow, changedOnDisk, confirmSave, dialog };
}

// Runs `check` when the view is shown and whenever the window gets the focus while it is.
export function useCheckWhenShown(shown: boolean, check: () => void) {
  const latest = useRef(check);
  latest.current = check;
  useEffect(() => {
    if (!shown) return;
    latest.current();
    const onFocus = () => latest.current();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [shown]);
}
