// The tree's inline name box: it commits once, on Enter, Escape (empty) or
// blur. Enter on a name with a character no name may hold keeps the box open
// and names the character under it.
import { useRef, useState } from 'react';
import { rejectedChar, rejectedText, stemLength } from './names';

export function NameBox({ initial, placeholder, indent, icon, onCommit }: { initial: string; placeholder: string; indent: number; icon: React.ReactNode; onCommit: (name: string) => void }) {
  const done = useRef(false);
  const [bad, setBad] = useState<string | null>(null);
  const commit = (text: string) => {
    if (done.current) return;
    done.current = true;
    onCommit(text);
  };
  return (
    <div style={{ paddingLeft: indent }} className="pr-2">
      <div className="flex h-[26px] items-center gap-1.5">
        {icon}
        <input
          autoFocus
          defaultValue={initial}
          placeholder={placeholder}
          aria-label={placeholder}
          aria-invalid={bad !== null}
          data-testid="name-box"
          className="h-[22px] min-w-0 flex-1 rounded border border-[var(--mx-border-focus)] bg-primary px-1.5 text-[12.5px] outline-none"
          onFocus={(e) => initial && e.currentTarget.setSelectionRange(0, stemLength(initial))}
          onChange={(e) => setBad(rejectedChar(e.currentTarget.value))}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              const ch = rejectedChar(e.currentTarget.value);
              if (ch === null) commit(e.currentTarget.value);
              else setBad(ch);
            } else if (e.key === 'Escape') commit('');
          }}
          onBlur={(e) => commit(e.currentTarget.value)}
        />
      </div>
      {bad !== null && (
        <div role="alert" className="pb-1 pl-5 text-[11.5px] text-danger" data-testid="name-box-hint">
          {rejectedText(bad)}
        </div>
      )}
    </div>
  );
}
