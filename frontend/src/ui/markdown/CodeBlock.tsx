// A read-only code card: label, Run for shell code, Copy, and the viewer,
// which loads the editor packages on first use and shows plain text until then.
import { Check, Copy, Play } from 'lucide-react';
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import { useTheme } from '../theme';
import { useSeen } from '../useSeen';
import { runInTerminal } from './dockChannel';
import { isShellLanguage } from './languages';
import { copyText, useCopied } from '../copied';

let viewer: Promise<typeof import('./codeEditor')> | null = null;
const loadViewer = () => (viewer ??= import('./codeEditor'));

// Viewers wait until a frame has been drawn and are then built together, so
// a long conversation paints its text first; building them a few per frame
// would pay a layout of the whole thread for every few viewers.
const queued: (() => void)[] = [];
let scheduled = false;

function buildQueued() {
  scheduled = false;
  for (const task of queued.splice(0)) task();
}

function scheduleBuild() {
  if (scheduled) return;
  scheduled = true;
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(buildQueued, 0));
  else setTimeout(buildQueued, 0);
}

// Returns a function that takes the task back out while it still waits.
function buildSoon(task: () => void): () => void {
  queued.push(task);
  scheduleBuild();
  return () => {
    const at = queued.indexOf(task);
    if (at >= 0) queued.splice(at, 1);
  };
}

// Viewers asked for and not built yet, and the work that waits for them.
let waiting = 0;
const afterViewers = new Set<() => void>();

function viewerSettled() {
  waiting--;
  if (waiting > 0) return;
  for (const task of [...afterViewers]) {
    afterViewers.delete(task);
    task();
  }
}

// Runs `task` a frame after the code viewers of the page are built, so heavier
// work such as diagrams neither holds back the first paint nor the viewers.
// Returns a function that takes the task back out while it still waits.
export function afterCodeViewers(task: () => void): () => void {
  let cancel: () => void;
  const check = () => {
    if (waiting > 0) {
      afterViewers.add(check);
      cancel = () => afterViewers.delete(check);
    } else cancel = buildSoon(task);
  };
  cancel = buildSoon(check);
  return () => cancel();
}

// True where a page holds many code cards and most are out of view: each
// viewer is then built when its card first shows, since every live viewer
// watches the page's selection, scrolling and its own size on every frame.
export const CodeViewersWhenSeen = createContext(false);

export function CodeBlock({ code, language }: { code: string; language: string }) {
  const { theme } = useTheme();
  const host = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState(false);
  const [copied, markCopied] = useCopied();
  const [seen, card] = useSeen<HTMLDivElement>(useContext(CodeViewersWhenSeen));

  useEffect(() => {
    if (!seen) return;
    let unmount: (() => void) | null = null;
    let unqueue: (() => void) | null = null;
    let alive = true;
    let counted = true;
    waiting++;
    const settle = () => {
      if (!counted) return;
      counted = false;
      viewerSettled();
    };
    loadViewer().then(
      (m) => {
        if (!alive) return;
        unqueue = buildSoon(() => {
          try {
            if (!alive || !host.current) return;
            unmount = m.mountCodeViewer(host.current, code, language, theme);
            setReady(true);
          } finally {
            settle();
          }
        });
      },
      settle,
    );
    return () => {
      alive = false;
      unqueue?.();
      settle();
      unmount?.();
      setReady(false);
    };
  }, [code, language, theme, seen]);

  return (
    <div ref={card} className="my-2 overflow-hidden rounded-lg border border-default bg-secondary" data-language={language || 'text'}>
      <div className="flex items-center gap-1 border-b border-default px-3 py-1">
        <span className="font-mono text-[10px] uppercase text-muted">{language || 'text'}</span>
        <span className="flex-1" />
        {isShellLanguage(language) && (
          <button type="button" title="Run in the terminal (Editor panel → Terminal)" onClick={() => runInTerminal(code)} className="flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] text-secondary hover:bg-hover">
            <Play size={11} aria-hidden /> Run
          </button>
        )}
        <button type="button" onClick={() => copyText(code).then(markCopied, () => {})} className="flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] text-secondary hover:bg-hover">
          {copied ? <Check size={11} aria-hidden /> : <Copy size={11} aria-hidden />} {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <div className="text-[12px]">
        <div ref={host} data-testid="code-viewer" />
        {!ready && <pre className="m-0 overflow-x-auto px-3 py-2 font-mono">{code}</pre>}
      </div>
    </div>
  );
}
