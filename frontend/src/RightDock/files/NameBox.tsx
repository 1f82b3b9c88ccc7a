// The tree's inline name box: it commits once, on Enter, Escape (empty) or blur.
import { useRef } from 'react';
import { stemLength } from './names';

export function NameBox({ initial, placeholder, indent, icon, onCommit }: { initial: string; placeholder: string; indent: number; icon: React.ReactNode; onCommit: (name: string) => void }) {
  const done = useRef(false);
  const commit = (text: string) => {
    if (done.current) return;
    done.current = true;
    onCommit(text);
  };
  return (
    <div className="flex h-[26px] items-center gap-1.5 pr-2" style={{ paddingLeft: indent }}>
      {icon}
      <input
        autoFocus
        defaultValue={initial}
        placeholder={placeholder}
        aria-label={placeholder}
        data-testid="name-box"
        className="h-[22px] min-w-0 flex-1 rounded border border-[var(--mx-border-focus)] bg-primary px-1.5 text-[12.5px] outline-none"
        onFocus={(e) => initial && e.currentTarget.setSelectionRange(0, stemLength(initial))}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit(e.currentTarget.value);
          else if (e.key === 'Escape') commit('');
        }}
        onBlur={(e) => commit(e.currentTarget.value)}
      />
    </div>
  );
}
