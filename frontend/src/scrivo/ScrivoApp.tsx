import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { applyAll, categoryGroup, GROUP_COLORS, isFixable, stats, useWritingPrefs } from '../sync';
import {
  CheckIcon,
  CopyIcon,
  cx,
  formatCombo,
  formatDefaultShortcut,
  isModKey,
  LoaderCircleIcon,
  onScrivoCapture,
  scrivoApply,
  scrivoHide,
  scrivoPending,
  SparklesIcon,
  XIcon,
} from '../shortcuts';
import { WifiOffIcon } from './icons';
import { IssueCard } from './IssueCard';
import { displaySegments, replaceIssue } from './segments';
import { useWritingCheck } from './useWritingCheck';
import type { ScrivoCapture } from '../shortcuts';
export type { ScrivoCapture };

export const COPIED_MS = 1200;

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

function issueCount(n: number): string {
  return `${n} ${n === 1 ? 'issue' : 'issues'}`;
}

// The writing checker: the captured text with its findings, the fixes, and
// the paste back into the application it came from.
export function ScrivoApp() {
  const prefs = useWritingPrefs();
  const [capture, setCapture] = useState<ScrivoCapture | null>(null);
  const [text, setText] = useState('');
  const [capturedText, setCapturedText] = useState('');
  const [selected, setSelected] = useState<number | null>(null);
  const [applying, setApplying] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const applyingRef = useRef(false);

  const check = useWritingCheck(text, prefs, round, () => setSelected(null), setError);
  const { issues, checking } = check;

  const receive = useCallback((c: ScrivoCapture) => {
    setCapture(c);
    setText(c.text);
    setCapturedText(c.text);
    setSelected(null);
    setRound((n) => n + 1);
    check.clear();
    setError(c.error ?? null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    let live = true;
    scrivoPending().then(
      (c) => live && c && receive(c),
      () => {},
    );
    const unlisten = onScrivoCapture(receive);
    return () => {
      live = false;
      void unlisten.then((off) => off());
    };
  }, [receive]);

  const apply = useCallback(async () => {
    if (!text || applyingRef.current) return;
    applyingRef.current = true;
    setApplying(true);
    setError(null);
    try {
      await scrivoApply(text);
    } catch (e) {
      setError(message(e));
    } finally {
      applyingRef.current = false;
      setApplying(false);
    }
  }, [text]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') void scrivoHide().catch(() => {});
      else if (e.key === 'Enter' && isModKey(e)) {
        e.preventDefault();
        void apply();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [apply]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard?.writeText(text).then(
      () => {},
      () => {},
    );
    setCopied(true);
  };

  const fixable = useMemo(() => issues.filter(isFixable), [issues]);
  const segments = useMemo(() => displaySegments(text, issues), [text, issues]);
  const words = useMemo(() => stats(text).words, [text]);
  const open = selected !== null ? issues[selected] : undefined;

  const replace = (value: string) => {
    if (!open) return;
    setText(replaceIssue(text, open, value));
    setSelected(null);
  };

  const status = checking && issues.length === 0 ? 'Checking…' : issues.length === 0 ? 'No issues' : issueCount(issues.length);

  return (
    <div className="flex h-screen flex-col bg-primary text-primary">
      <TitleBar capture={capture} />
      {error && (
        <div role="alert" className="border-b border-danger/30 bg-danger-soft px-4 py-2 text-[12.5px] text-danger">
          {error}
        </div>
      )}
      {capture ? (
        <>
          <div className="scrivo-text min-h-0 flex-1 overflow-auto whitespace-pre-wrap break-words px-4 py-3 text-[13.5px] leading-[1.7]">
            {segments.map((s) =>
              s.issue === undefined ? (
                <span key={s.start}>{text.slice(s.start, s.end)}</span>
              ) : (
                <button
                  key={s.start}
                  type="button"
                  data-issue={issues[s.issue].id}
                  className={cx('scrivo-seg rounded-sm', selected === s.issue && 'bg-hover')}
                  style={{
                    textDecorationLine: 'underline',
                    textDecorationThickness: '2px',
                    textUnderlineOffset: '3px',
                    textDecorationColor: GROUP_COLORS[categoryGroup(issues[s.issue].category)],
                  }}
                  onClick={() => setSelected(s.issue!)}
                >
                  {text.slice(s.start, s.end)}
                </button>
              ),
            )}
          </div>
          {open && <IssueCard issue={open} covered={text.slice(open.offset, open.offset + open.length)} onReplace={replace} />}
          {/* A capture that found no text has nothing to count, judge or paste back. */}
          {capturedText !== '' && (
            <footer className="flex items-center gap-2 border-t border-default px-4 py-2 text-[12px] text-muted">
              {checking && <LoaderCircleIcon className="h-3.5 w-3.5 animate-spin" aria-label="Checking" />}
              <span className="scrivo-status">{status}</span>
              <span className="scrivo-words">· {words} words</span>
              <span className="flex-1" />
              {fixable.length > 0 && (
                <button type="button" className="rounded-md border border-default px-2 py-1 text-primary hover:bg-hover" onClick={() => setText(applyAll(text, fixable))}>
                  Fix {fixable.length}
                </button>
            )}
            <button type="button" title="Copy the text" aria-label="Copy the text" className="rounded-md p-1.5 hover:bg-hover" onClick={copy}>
              {copied ? <CheckIcon className="h-3.5 w-3.5" /> : <CopyIcon className="h-3.5 w-3.5" />}
            </button>
            <button
              type="button"
              title={`Paste back into the app (${formatCombo('Mod+Enter')})`}
              className="flex items-center gap-1 rounded-md bg-accent px-3 py-1 font-medium text-[#0b1220] hover:bg-accent-light disabled:opacity-50"
              disabled={applying || text === capturedText}
              onClick={() => void apply()}
            >
              {applying ? <LoaderCircleIcon className="h-3.5 w-3.5 animate-spin" /> : <CheckIcon className="h-3.5 w-3.5" />}
              Apply
            </button>
            </footer>
          )}
        </>
      ) : (
        <div className="flex flex-1 items-center justify-center px-6 text-center text-[13px] text-muted">
          <p>
            Select text in any app and press <kbd className="rounded border border-default bg-secondary px-1.5 py-0.5 font-mono text-[11.5px]">{formatDefaultShortcut('scrivo')}</kbd>
          </p>
        </div>
      )}
    </div>
  );
}

function TitleBar({ capture }: { capture: ScrivoCapture | null }) {
  const scope = capture && !capture.error ? `${capture.scope === 'all' ? 'whole text' : 'selection'}${capture.app ? ` in ${capture.app}` : ''}` : null;
  return (
    <header data-trovik-drag-region className="flex h-9 shrink-0 items-center gap-2 border-b border-default px-3 select-none">
      <div data-trovik-drag-region className="flex min-w-0 flex-1 items-center gap-1.5 text-[12.5px]">
        <SparklesIcon className="h-4 w-4 shrink-0 text-accent" />
        <span className="font-semibold">Nolari Scrivo</span>
        {scope && <span className="scrivo-scope truncate text-muted">· {scope}</span>}
      </div>
      <span className="flex items-center gap-1 text-[11px] text-muted" title="Checks run on this computer - no internet needed">
        <WifiOffIcon className="h-3.5 w-3.5" />
        offline-ready
      </span>
      <button type="button" aria-label="Close" className="rounded-md p-1 text-muted hover:bg-hover hover:text-primary" onClick={() => void scrivoHide().catch(() => {})}>
        <XIcon className="h-4 w-4" />
      </button>
    </header>
  );
}
