// The bar's agent run: one at a time, under the run source "copilot".
import { useCallback, useRef, useState } from 'react';
import { agentCancel, agentConfirm, copilotAgentRun, onAgentProgress, readText, useSubscription } from '../shortcuts';
import { errorText } from '../ui/errorText';

export const COPILOT_SOURCE = 'copilot';
export const DEFAULT_TASK = 'Fix what just broke in my demo';
const MAX_STEPS = 40;

export interface AgentStep {
  kind: string;
  message: string;
}

export interface AgentRun {
  task: string;
  steps: AgentStep[];
  confirm: { id: string; message: string } | null;
  text: string | null;
  error: string | null;
  running: boolean;
}


export function useCopilotAgent() {
  const [run, setRun] = useState<AgentRun | null>(null);
  const runRef = useRef(run);
  runRef.current = run;

  const start = useCallback(async (task: string) => {
    if (runRef.current?.running) return;
    const fresh: AgentRun = { task: task.trim() || DEFAULT_TASK, steps: [], confirm: null, text: null, error: null, running: true };
    runRef.current = fresh;
    setRun(fresh);
    const finish = (patch: Partial<AgentRun>) => setRun((r) => (r ? { ...r, ...patch, running: false, confirm: null } : r));
    try {
      const result = await copilotAgentRun(task, readText('trovik-active-project'));
      finish({ text: result?.text ?? '' });
    } catch (e) {
      finish({ error: errorText(e) });
    }
  }, []);

  useSubscription(onAgentProgress, (p) => {
    if (!p || p.source !== COPILOT_SOURCE) return;
    setRun((r) => {
      if (!r) return r;
      if (p.kind === 'confirm' && p.request_id) return { ...r, confirm: { id: p.request_id, message: p.message || 'Allow this action?' } };
      const message = (p.message ?? '').trim();
      if (!message || p.kind === 'done' || p.kind === 'error') return r;
      return { ...r, steps: [...r.steps, { kind: p.kind, message }].slice(-MAX_STEPS) };
    });
  });

  const stop = useCallback(() => void agentCancel(COPILOT_SOURCE).catch(() => {}), []);

  const answer = useCallback((approved: boolean) => {
    const pending = runRef.current?.confirm;
    if (!pending) return;
    setRun((r) => (r ? { ...r, confirm: null } : r));
    void agentConfirm(pending.id, approved).catch(() => {});
  }, []);

  const dismiss = useCallback(() => setRun((r) => (r?.running ? r : null)), []);

  return { run, start, stop, answer, dismiss };
}

export type CopilotAgent = ReturnType<typeof useCopilotAgent>;
