// A delete icon that asks "Delete?" before it removes anything.
import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import { IconButton } from '../ui/controls';

export function ConfirmDelete({ title, onDelete }: { title: string; onDelete: () => void }) {
  const [confirming, setConfirming] = useState(false);
  return confirming ? (
    <button
      type="button"
      autoFocus
      className="confirm-delete rounded bg-danger px-2 py-0.5 text-xs text-white"
      onBlur={() => setConfirming(false)}
      onClick={() => {
        setConfirming(false);
        onDelete();
      }}
    >
      Delete?
    </button>
  ) : (
    <IconButton size="sm" title={title} onClick={() => setConfirming(true)}>
      <Trash2 size={13} />
    </IconButton>
  );
}
