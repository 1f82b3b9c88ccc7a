// The save button of the editor, the compare tab and the changes panel.
import { Check, Loader2, Save } from 'lucide-react';
import { cx } from '../../shortcuts';

export function SaveButton({ title, dirty, saving, justSaved, onSave }: { title: string; dirty: boolean; saving: boolean; justSaved: boolean; onSave: () => void }) {
  return (
    <button type="button" title={title} aria-label={title} disabled={!dirty || saving} data-brand={(dirty && !saving) || undefined} onClick={onSave} className="dock-button h-6 px-2">
      {saving ? (
        <>
          <Loader2 size={12} aria-hidden className="animate-spin" />
          Saving
        </>
      ) : dirty ? (
        <>
          <Save size={12} aria-hidden />
          Save
        </>
      ) : (
        <>
          <Check size={12} aria-hidden className={cx(justSaved && 'text-success')} />
          Saved
        </>
      )}
    </button>
  );
}
