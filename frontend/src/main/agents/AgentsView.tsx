// The two agents side by side, the link between them, the runs on this PC
// and the tasks they hand each other.
import { ArrowRight, Check, ChevronDown, Globe, Monitor, Square, Trash2, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { cx } from '../../shortcuts';
import { RoleBot } from '../../ocellaBot/RoleBot';
import { errorText } from '../../ui/errorText';
import { formatDuration, IconButton } from '../../ui/controls';
import { handoffElapsedMs, localRuns, PILL_TONES, runLabel, sortHandoffs, statusLabel, stepOffsetMs } from './handoffs';
import { LinkCard } from './LinkCard';
import { isOpenLinkTask, type AgentsState, type LinkTask } from './useAgentsState';

export interface AgentsViewProps {
  agents: AgentsState;
  onClose: () => void;
}

function useNow(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [ticking]);
  return now;
}

function AgentFigure({ name, role, icon, kind, mood, size }: { name: string; role: string; icon: React.ReactNode; kind: string; mood: string; size: number }) {
  return (
    <div className="flex w-40 flex-col items-center gap-1.5 text-center" data-testid={`figure-${kind}`} data-mood={mood}>
      <RoleBot kind={kind} mood={mood} size={size} title={name} />
      <span className="text-[13px] font-semibold text-primary">{name}</span>
      <span className="flex items-center gap-1 text-[11.5px] text-muted">
        {icon}
        {role}
      </span>
    </div>
  );
}

function LinkLine({ active, linked, reverse }: { active: boolean; linked: boolean; reverse: boolean }) {
  return (
    <div className="relative flex h-6 w-[110px] items-center" data-testid="link-line" data-active={active || undefined}>
      <svg width="110" height="2" className="absolute left-0" aria-hidden>
        <line
          x1="0"
          y1="1"
          x2="110"
          y2="1"
          strokeWidth="2"
          stroke={linked ? 'var(--mx-accent)' : 'var(--mx-border-strong)'}
          strokeDasharray={linked ? '6 6' : '2 6'}
          style={active ? { animation: `link-flow 0.8s linear infinite${reverse ? ' reverse' : ''}` } : undefined}
        />
      </svg>
      <span
        title={linked ? 'Linked' : 'Not connected'}
        className={cx(
          'relative mx-auto flex h-6 w-6 items-center justify-center rounded-full border',
          linked ? 'border-accent bg-accent-soft text-accent' : 'border-strong bg-secondary text-muted',
        )}
      >
        {linked ? <Check size={13} /> : <X size={13} />}
      </span>
    </div>
  );
}

const STEP_DOTS: Record<string, string> = { error: 'bg-danger', confirm: 'bg-warning', tool: 'bg-accent' };

function HandoffCard({ task, agents }: { task: LinkTask; agents: AgentsState }) {
  const open = isOpenLinkTask(task);
  const [expanded, setExpanded] = useState(open);
  const [failure, setFailure] = useState<string | null>(null);
  const now = useNow(open);
  const fromBrowser = task.direction === 'from_browser';
  const [first, second] = fromBrowser ? ['tessor', 'nolari'] : ['nolari', 'tessor'];
  const secondMood = task.status === 'running' ? 'working' : task.status === 'failed' ? 'error' : task.status === 'done' ? 'happy' : 'idle';
  const steps = task.steps ?? [];
  const last = steps[steps.length - 1];
  const pending = agents.confirms[task.id] ?? [];

  const answer = (requestId: string, approved: boolean) => {
    setFailure(null);
    void agents.answer(task.id, requestId, approved).then((r) => {
      if (!r.ok) setFailure(`Couldn't send your answer: ${r.error}`);
    }, (e) => setFailure(`Couldn't send your answer: ${errorText(e)}`));
  };

  return (
    <div
      data-testid="handoff"
      data-status={task.status}
      data-active={task.status === 'running'}
      className="border-beam animate-fade-up rounded-xl border border-default bg-card"
    >
      <button type="button" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)} className="flex w-full flex-col gap-1 p-3 text-left">
        <span className="flex w-full items-center gap-2">
          <RoleBot kind={first} mood="idle" size={22} />
          <ArrowRight size={12} className="text-muted" />
          <RoleBot kind={second} mood={secondMood} size={22} />
          <span className="text-[12px] text-secondary">{fromBrowser ? 'Browser asked Nolari' : 'Nolari asked the browser'}</span>
          <span className={cx('rounded-full px-2 py-0.5 text-[11px] font-medium', PILL_TONES[task.status] ?? 'bg-tertiary text-muted')}>
            {statusLabel(task)}
          </span>
          <span className="ml-auto text-[11.5px] text-muted" data-testid="elapsed">
            {formatDuration(handoffElapsedMs(task, now))}
          </span>
          <ChevronDown size={14} className={cx('text-muted transition-transform', expanded && 'rotate-180')} />
        </span>
        <span className="line-clamp-2 text-[12.5px] font-medium text-primary">{task.title}</span>
        {!expanded && open && last && <span className="truncate text-[11.5px] text-muted">{last.message}</span>}
      </button>
      {pending.map((c) => (
        <div key={c.requestId} className="mx-3 mb-3 flex flex-col gap-2 rounded-lg border border-warning bg-warning-soft p-2.5">
          <span className="text-[12.5px] text-primary">🔒 {c.message}</span>
          <span className="flex gap-2">
            <button type="button" onClick={() => answer(c.requestId, true)} className="btn-brand rounded-lg px-3 py-1 text-[12.5px] font-medium">
              Allow
            </button>
            <button type="button" onClick={() => answer(c.requestId, false)} className="rounded-lg border border-default px-3 py-1 text-[12.5px]">
              Deny
            </button>
          </span>
        </div>
      ))}
      {failure && (
        <p role="alert" className="mx-3 mb-3 text-[12px] text-danger">
          {failure}
        </p>
      )}
      {expanded && (
        <div className="flex flex-col gap-2 px-3 pb-3">
          {steps.length === 0 ? (
            <p className="text-[12px] text-muted">{open ? 'Starting…' : 'No steps recorded.'}</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {steps.map((s, i) => (
                <li key={i} className="flex items-start gap-2 text-[12px]">
                  <span className={cx('mt-1.5 h-1.5 w-1.5 shrink-0 rounded-full', STEP_DOTS[s.kind] ?? 'bg-[var(--mx-border-strong)]')} />
                  <span className={cx('min-w-0 flex-1 break-words', s.kind === 'tool' ? 'text-primary' : 'text-secondary')}>{s.message}</span>
                  <span className="shrink-0 text-[11px] text-muted">{formatDuration(stepOffsetMs(task, s.at_ms))}</span>
                </li>
              ))}
            </ul>
          )}
          {task.result && <p className="rounded-lg bg-success-soft p-2 text-[12px] text-primary">Result · {task.result}</p>}
          {task.status === 'failed' && task.error && <p className="rounded-lg bg-danger-soft p-2 text-[12px] text-danger">{task.error}</p>}
          {open && (
            <button
              type="button"
              onClick={() => agents.cancel(task.id)}
              className="inline-flex w-fit items-center gap-1.5 rounded-lg border border-default px-3 py-1 text-[12.5px] hover:border-danger hover:text-danger"
            >
              <Square size={12} fill="currentColor" />
              Stop this handoff
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function AgentsView({ agents, onClose }: AgentsViewProps) {
  const local = localRuns(agents.runs);
  const sorted = sortHandoffs(agents.tasks);
  const openTasks = agents.tasks.filter(isOpenLinkTask);
  const anyOpen = openTasks.length > 0;
  const toBrowserOpen = openTasks.some((t) => t.direction === 'to_browser');
  const fromBrowserOpen = openTasks.some((t) => t.direction === 'from_browser');
  const linked = agents.info?.connected ?? false;
  const finishedCount = agents.tasks.length - openTasks.length;
  const nolariMood = fromBrowserOpen ? 'working' : toBrowserOpen ? 'thinking' : 'idle';
  const tessorMood = !linked ? 'sleeping' : toBrowserOpen ? 'working' : fromBrowserOpen ? 'thinking' : 'idle';

  return (
    <div className="flex h-full min-h-0 flex-col bg-primary" data-testid="agents-view">
      <div className="flex h-12 shrink-0 items-center justify-between border-b border-soft px-4">
        <span className="text-[13.5px] font-semibold text-primary">Agents</span>
        <IconButton title="Back to chat" onClick={onClose}>
          <X size={16} />
        </IconButton>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto scrollbar-thin">
        <div className="brand-wash flex flex-col items-center gap-3 px-6 py-6">
          <div className="flex items-center gap-4">
            <AgentFigure name="Nolari Zuvavez" role="Zuvavez agent" icon={<Monitor size={12} />} kind="nolari" mood={nolariMood} size={72} />
            <LinkLine active={anyOpen} linked={linked} reverse={fromBrowserOpen && !toBrowserOpen} />
            <AgentFigure name="Nolari Tessor" role="Browser agent" icon={<Globe size={12} />} kind="tessor" mood={tessorMood} size={64} />
          </div>
          <p className="max-w-[560px] text-center text-[12px] text-secondary">
            Each agent hands the other what it does best - Nolari Tessor does web work, Nolari Zuvavez does the terminal, files and apps on your
            PC - and the watcher keeps an eye on every handoff.
          </p>
        </div>
        <div className="mx-auto flex max-w-[720px] flex-col gap-6 px-6 py-6">
          <LinkCard agents={agents} />
          {local.length > 0 && (
            <section aria-label="Running on this PC" className="flex items-center gap-3 rounded-xl border border-default bg-card p-3">
              <div className="min-w-0 flex-1">
                <div className="text-[12.5px] font-semibold text-primary">Running on this PC</div>
                <div className="truncate text-[12px] text-secondary" data-testid="local-runs">
                  {local.map(runLabel).join(', ')}
                </div>
              </div>
              <button
                type="button"
                onClick={agents.stopAll}
                className="inline-flex h-8 items-center gap-1.5 rounded-lg border border-default px-3 text-[12.5px] hover:border-danger hover:text-danger"
              >
                <Square size={12} />
                Stop all
              </button>
            </section>
          )}
          <section className="flex flex-col gap-3">
            <div className="flex items-center justify-between">
              <h2 className="text-[13.5px] font-semibold text-primary">Handoffs</h2>
              {finishedCount > 0 && (
                <button
                  type="button"
                  onClick={agents.clearFinished}
                  className="inline-flex h-7 items-center gap-1.5 rounded-lg px-2 text-[12px] text-secondary hover:bg-hover"
                >
                  <Trash2 size={12} />
                  Clear finished
                </button>
              )}
            </div>
            {sorted.length === 0 ? (
              <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-default p-6 text-center">
                <RoleBot kind="agent" mood="sleeping" size={40} />
                <span className="text-[12.5px] font-medium text-primary">No handoffs yet</span>
                <span className="text-[12px] text-muted">
                  Try “Find the cheapest flight to Kigali next Friday and save the options to a file on my Zuvavez” - the browser does the search,
                  Nolari writes the file.
                </span>
              </div>
            ) : (
              sorted.map((t) => <HandoffCard key={t.id} task={t} agents={agents} />)
            )}
          </section>
        </div>
      </div>
    </div>
  );
}
