// The bar's agent run: task, step log, confirmation and final answer.
import { Wrench, X } from 'lucide-react';
import { useLayoutEffect, useRef } from 'react';
import { cx } from '../shortcuts';
import { MessageMarkdown } from '../ui/markdown/MessageMarkdown';
import { InsertButtons } from './InsertButtons';
import type { CopilotAgent } from './useCopilotAgent';
import type { OnInsert } from './useInsert';

const STEP_CHARS = 160;
const cutStep = (m: string) => (m.length > STEP_CHARS ? `${m.slice(0, STEP_CHARS)}…` : m);

export function AgentRunPanel({ agent, onInsert }: { agent: CopilotAgent; onInsert: OnInsert }) {
  const { run } = agent;
  const log = useRef<HTMLOListElement>(null);
  const stepCount = run?.steps.length ?? 0;
  useLayoutEffect(() => {
    if (log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [stepCount]);
  if (!run) return null;
  const shown = run.steps.slice(run.text ? -3 : -6);
  return (
    <section className="agent-run bar-surface rounded-2xl p-3 text-sm">
      <header className="flex items-center gap-2">
        <Wrench size={14} className="text-accent" />
        <span className="agent-task flex-1 truncate" title={run.task}>
          {run.task}
        </span>
        {run.running ? (
          <button type="button" className="bar-chip" title="Stop the agent" onClick={agent.stop}>
            Stop
          </button>
        ) : (
          <button type="button" className="bar-icon" title="Dismiss" aria-label="Dismiss" onClick={agent.dismiss}>
            <X size={13} />
          </button>
        )}
      </header>
      {shown.length > 0 && (
        <ol ref={log} className="agent-steps mt-2 max-h-32 space-y-0.5 overflow-y-auto text-xs">
          {shown.map((s, i) => (
            <li key={run.steps.length - shown.length + i} className={cx('agent-step', run.running && i === shown.length - 1 && 'agent-step-current')} data-kind={s.kind}>
              <span className="mr-1 text-muted">{s.kind}</span>
              {cutStep(s.message)}
            </li>
          ))}
        </ol>
      )}
      {run.running && run.steps.length === 0 && <p className="mt-2 text-xs text-muted">Looking at your screen and project…</p>}
      {run.confirm && (
        <div className="agent-confirm mt-2 rounded-lg border border-default p-2 text-xs">
          <p>{run.confirm.message}</p>
          <div className="mt-1 flex gap-2">
            <button type="button" className="bar-chip" onClick={() => agent.answer(false)}>
              Deny
            </button>
            <button type="button" className="bar-chip bar-chip-brand" onClick={() => agent.answer(true)}>
              Allow
            </button>
          </div>
        </div>
      )}
      {run.error && <p className="agent-error mt-2 text-xs text-danger">{run.error}</p>}
      {run.text && (
        <div className="agent-final mt-2">
          <MessageMarkdown content={run.text} />
          <InsertButtons text={run.text} onInsert={onInsert} />
        </div>
      )}
    </section>
  );
}
