// Shown over a file that a save as UTF-8 would change where it was never edited.
import { FileWarning } from 'lucide-react';

export function InvalidUtf8Banner({ bytes, onEdit }: { bytes: number; onEdit: () => void }) {
  return (
    <div role="status" className="flex shrink-0 items-center gap-2 border-b border-default bg-warning-soft px-3 py-1.5 text-[12px] text-secondary" data-testid="invalid-utf8">
      <FileWarning size={13} aria-hidden className="shrink-0 text-warning" />
      <span className="min-w-0 flex-1">This file is not valid UTF-8; saving would change {bytes} bytes</span>
      <button type="button" className="dock-button h-6 px-2" onClick={onEdit}>
        Edit anyway
      </button>
    </div>
  );
}
