// The steps of an agent run as they come in, under a header with its timing.
import { ChevronDown, Check, FileText, Globe, MousePointerClick, Search, Square, SquareTerminal, Wrench, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { formatDuration } from '../../ui/controls';
import { ThinkingOrb } from '../../orb/ThinkingOrb';
import { ConfirmationCard, type ConfirmAnswer } from './ConfirmationCard';
import { friendlyChatError } from './sendText';
import type { AgentStatus, AgentStep } from './types';

export type Marker = 'dot' | 'error' | 'file' | 'search' | 'terminal' | 'click' | 'globe' | 'wrench';

const WORDS: [Marker, string[]][] = [
  ['file', ['read', 'write', 'file', 'directory', 'folder']],
  ['search', ['search', 'web', 'google', 'bing']],
  ['terminal', ['command', 'terminal', 'shell', 'run', 'powershell']],
  ['click', ['click', 'scroll', 'type', 'press', 'move']],
  ['globe', ['url', 'open', 'browser', 'navigate']],
];

export function markerOf(step: AgentStep): Marker {
  if (step.kind === 'plan' || step.kind === 'thinking' || step.kind === 'phase-summary') return 'dot';
  if (step.kind === 'error') return 'error';
  // Whole words only: "running" is not "run", but "read_file" holds "file".
  const words = new Set(step.message.toLowerCase().split(/[^a-z0-9]+/));
  for (const [marker, list] of WORDS) if (list.some((w) => words.has(w))) return marker;
  return 'wrench';
}

const MARKER_ICON: Record<Exclude<Marker, 'dot'>, typeof Wrench> = {
  error: X,
  file: FileText,
  search: Search,
  terminal: SquareTerminal,
  click: MousePointerClick,
  globe: Globe,
  wrench: Wrench,
};

// Only `code` and **bold** are drawn; nothing else in a step is interpreted.
export function inlineSpans(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  const re = /`([^`]+)`|\*\*([^*]+)\*\*/g;
  let last = 0;
  let m: RegExpExecArray | null;
  let i = 0;
  while ((m = re.exec(text))) {
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push(
      m[1] !== undefined ? (
        <code key={i++} className="rounded bg-tertiary px-1 font-mono text-[12px]">
          {m[1]}
        </code>
      ) : (
        <strong key={i++}>{m[2]}</strong>
      ),
    );
    last = re.lastIndex;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

const TEXT_LOOK: Record<string, string> = {
  tool: 'font-mono text-primary',
  'tool-result': 'text-muted',
  error: 'text-danger',
  thinking: 'font-semibold text-secondary',
  plan: 'rounded-md border border-accent bg-accent-soft px-2 py-1 text-secondary',
};

function useVisibleSeconds(running: boolean): number {
  const [ms, setMs] = useState(0);
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => {
      if (document.visibilityState !== 'hidden') setMs((v) => v + 1000);
    }, 1000);
    return () => clearInterval(id);
  }, [running]);
  return ms;
}

interface AgentProgressCardProps {
  steps: AgentStep[];
  status: AgentStatus;
  elapsedMs?: number;
  onConfirmAnswered?: (requestId: string, answer: ConfirmAnswer) => void;
}

export function AgentProgressCard({ steps, status, elapsedMs, onConfirmAnswered }: AgentProgressCardProps) {
  const [choice, setChoice] = useState<boolean | null>(null);
  const running = status === 'running';
  const counted = useVisibleSeconds(running);
  const open = choice ?? (running || steps.at(-1)?.kind === 'confirm');
  const bodyId = useRef(`steps-${Math.random().toString(36).slice(2)}`).current;

  let header: ReactNode;
  if (running)
    header = (
      <>
        <ThinkingOrb state="solving" size={20} label="Agent working" />
        <span className="shimmer-text">Working</span>
        <span className="text-muted"> for {formatDuration(counted)}</span>
      </>
    );
  else {
    const timed = typeof elapsedMs === 'number';
    const duration = timed ? ` for ${formatDuration(elapsedMs)}` : '';
    header =
      status === 'done' ? (
        <>
          <Check size={15} className="text-success" />
          <span>Worked{duration}</span>
        </>
      ) : status === 'stopped' ? (
        <>
          <Square size={11} fill="currentColor" className="text-muted" />
          <span>Stopped{timed ? ` after ${formatDuration(elapsedMs)}` : ''}</span>
        </>
      ) : (
        <>
          <X size={15} className="text-danger" />
          <span className="text-danger">Failed{duration}</span>
        </>
      );
  }

  const rows = steps;
  return (
    <div className="w-full min-w-0 text-[13px]">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={() => setChoice(!open)}
        className="flex items-center gap-1.5 text-secondary"
      >
        {header}
        <ChevronDown size={14} className={open ? 'rotate-180 transition-transform' : 'transition-transform'} />
      </button>
      {open && (
        <ol id={bodyId} className="mt-2 flex flex-col">
          {rows.map((step, i) => {
            if (step.kind === 'confirm')
              return (
                <li key={i}>
                  <ConfirmationCard message={step.message} command={step.command} requestId={step.requestId} answered={step.answer} onAnswered={onConfirmAnswered} />
                </li>
              );
            if (step.kind === 'phase-summary')
              return (
                <li key={i} className="my-1 text-[12px] text-muted">
                  {inlineSpans(step.message)}
                </li>
              );
            const marker = markerOf(step);
            const Icon = marker === 'dot' ? null : MARKER_ICON[marker];
            const tone = marker === 'error' ? 'bg-danger-soft text-danger' : step.kind === 'tool' ? 'bg-accent-soft text-accent' : 'bg-tertiary text-muted';
            const text = step.kind === 'error' ? friendlyChatError(step.message) : step.message;
            return (
              <li key={i} className="flex gap-2" data-marker={marker}>
                <div className="flex flex-col items-center">
                  <span className={`flex h-[15px] w-[15px] items-center justify-center rounded-full ${tone}`}>
                    {Icon ? <Icon size={10} aria-hidden /> : <span className="h-1 w-1 rounded-full bg-current" />}
                  </span>
                  {i < rows.length - 1 && <span className="w-px flex-1 bg-default" />}
                </div>
                <div className={`min-w-0 flex-1 pb-2 break-words ${TEXT_LOOK[step.kind] ?? 'text-secondary'}`}>{inlineSpans(text)}</div>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}
