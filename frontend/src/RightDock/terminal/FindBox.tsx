// The terminal's find box over the search add-on.
import type { SearchAddon } from '@xterm/addon-search';
import { ArrowDown, ArrowUp, CaseSensitive, Regex, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { IconButton } from '../../ui/controls';
import { searchColours } from './palette';

export function FindBox({ search, light, onClose, focusKey }: { search: SearchAddon; light: boolean; onClose: () => void; focusKey: number }) {
  const [text, setText] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [regex, setRegex] = useState(false);
  const [result, setResult] = useState<{ index: number; count: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [focusKey]);

  useEffect(() => {
    const sub = search.onDidChangeResults((r) => setResult(r.resultIndex < 0 ? { index: -1, count: 0 } : { index: r.resultIndex, count: r.resultCount }));
    return () => sub.dispose();
  }, [search]);

  const find = (next: boolean, incremental = false) => {
    if (!text) {
      search.clearDecorations();
      setResult(null);
      return;
    }
    try {
      const options = { caseSensitive: matchCase, regex, incremental, decorations: searchColours(light) };
      const found = next ? search.findNext(text, options) : search.findPrevious(text, options);
      if (!found) setResult({ index: -1, count: 0 });
    } catch {
      setResult({ index: -1, count: 0 });
    }
  };

  useEffect(() => {
    find(true, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, matchCase, regex]);

  const close = () => {
    search.clearDecorations();
    onClose();
  };
  const label = result === null ? '' : result.count > 0 && result.index >= 0 ? `${result.index + 1} of ${result.count}` : 'No results';

  return (
    <div className="absolute right-3 top-2 z-20 flex items-center gap-0.5 rounded-lg border border-default bg-elevated p-1 shadow-lg" data-testid="find-box">
      <input
        ref={input}
        value={text}
        placeholder="Find"
        aria-label="Find in terminal"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            find(!e.shiftKey);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            close();
          }
        }}
        className="h-6 w-40 rounded border border-default bg-primary px-1.5 text-[12px] outline-none"
      />
      <span className="min-w-16 px-1 text-center text-[11px] text-muted">{label}</span>
      <IconButton size="sm" title="Match case" active={matchCase} onClick={() => setMatchCase(!matchCase)}>
        <CaseSensitive size={13} aria-hidden />
      </IconButton>
      <IconButton size="sm" title="Regular expression" active={regex} onClick={() => setRegex(!regex)}>
        <Regex size={13} aria-hidden />
      </IconButton>
      <IconButton size="sm" title="Previous (Shift+Enter)" onClick={() => find(false)}>
        <ArrowUp size={13} aria-hidden />
      </IconButton>
      <IconButton size="sm" title="Next (Enter)" onClick={() => find(true)}>
        <ArrowDown size={13} aria-hidden />
      </IconButton>
      <IconButton size="sm" title="Close (Esc)" onClick={close}>
        <X size={13} aria-hidden />
      </IconButton>
    </div>
  );
}
