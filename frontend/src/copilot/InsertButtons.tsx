// Paste and Type buttons for an answer's code blocks or its words to say.
import { insertItems } from './inserts';
import type { OnInsert } from './useInsert';

export function InsertButtons({ text, onInsert }: { text: string; onInsert: OnInsert }) {
  const items = insertItems(text);
  if (!items[0]?.text) return null;
  return (
    <div className="insert-buttons flex flex-wrap items-center gap-2">
      {items.map((item) => (
        <span key={item.label} className="inline-flex items-center gap-1 text-[11px]">
          <span className="insert-label text-muted">{item.label}</span>
          <button
            type="button"
            className="bar-chip"
            title="Paste into the app you were working in - your clipboard is restored after"
            onClick={() => void onInsert(item.text, 'paste', item.label)}
          >
            Paste
          </button>
          <button
            type="button"
            className="bar-chip"
            title="Type it out naturally into your app, as if you were typing live. Click anywhere to stop."
            onClick={() => void onInsert(item.text, 'type', item.label)}
          >
            Type
          </button>
        </span>
      ))}
    </div>
  );
}
