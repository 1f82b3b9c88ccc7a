// One live picture of agent work outside the chat: the browser link, its
// tasks, the confirmations browser-started runs wait for, and active runs.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  agentActiveRuns,
  agentCancelAll,
  agentConfirm,
  linkCancelTask,
  linkClearFinished,
  linkInfo,
  linkNewPairCode,
  linkSetAcceptTasks,
  linkTasks,
  onAgentProgress,
  onBridgeStatus,
  onBridgeTask,
  useSubscription,
} from '../../shortcuts';
import type { AgentProgress } from '../chat/types';
import { errorText } from '../../ui/errorText';
import type { LinkInfo, LinkTask } from '../../shortcuts';
export type { LinkInfo, LinkTask };

export interface PendingConfirm {
  requestId: string;
  message: string;
}

const OPEN = new Set(['queued', 'running', 'waiting', 'stalled']);
export const isOpenLinkTask = (t: Pick<LinkTask, 'status'>) => OPEN.has(t.status);

const BROWSER = 'browser:';
export const RUNS_DEBOUNCE_MS = 350;

// What answering a confirmation came to: sent, or why it was not.
export type AnswerResult = { ok: true } | { ok: false; error: string };

export function useAgentsState() {
  const [info, setInfo] = useState<LinkInfo | null>(null);
  const [tasks, setTasks] = useState<LinkTask[]>([]);
  const [confirms, setConfirms] = useState<Record<string, PendingConfirm[]>>({});
  const [runs, setRuns] = useState<string[]>([]);
  const runsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const confirmsRef = useRef(confirms);
  confirmsRef.current = confirms;

  const refreshInfo = useCallback(() => {
    linkInfo().then((i) => i && setInfo(i), () => {});
  }, []);

  const refreshRuns = useCallback(() => {
    agentActiveRuns().then((r) => setRuns(Array.isArray(r) ? r : []), () => {});
  }, []);

  useEffect(() => {
    refreshInfo();
    linkTasks().then((t) => Array.isArray(t) && setTasks(t), () => {});
    refreshRuns();
    return () => {
      if (runsTimer.current) clearTimeout(runsTimer.current);
    };
  }, [refreshInfo, refreshRuns]);

  useSubscription<LinkTask>(onBridgeTask, (t) => {
    if (!t || typeof t.id !== 'string') return;
    setTasks((list) => (list.some((x) => x.id === t.id) ? list.map((x) => (x.id === t.id ? t : x)) : [...list, t]));
    if (!isOpenLinkTask(t))
      setConfirms((c) => {
        if (!(t.id in c)) return c;
        const next = { ...c };
        delete next[t.id];
        return next;
      });
  });

  useSubscription<unknown>(onBridgeStatus, () => refreshInfo());

  useSubscription<AgentProgress>(onAgentProgress, (e) => {
    if (runsTimer.current) clearTimeout(runsTimer.current);
    runsTimer.current = setTimeout(refreshRuns, RUNS_DEBOUNCE_MS);
    if (e?.kind === 'confirm' && e.request_id && typeof e.source === 'string' && e.source.startsWith(BROWSER)) {
      const taskId = e.source.slice(BROWSER.length);
      const entry = { requestId: e.request_id, message: e.message ?? '' };
      setConfirms((c) => ({ ...c, [taskId]: [...(c[taskId] ?? []), entry] }));
    }
  });

  const answer = useCallback(async (taskId: string, requestId: string, approved: boolean): Promise<AnswerResult> => {
    const taken = (confirmsRef.current[taskId] ?? []).find((x) => x.requestId === requestId);
    setConfirms((c) => ({ ...c, [taskId]: (c[taskId] ?? []).filter((x) => x.requestId !== requestId) }));
    let result: AnswerResult;
    try {
      const ok = await agentConfirm(requestId, approved);
      result = ok === false ? { ok: false, error: 'the request is no longer waiting' } : { ok: true };
    } catch (e) {
      result = { ok: false, error: errorText(e) };
    }
    // An answer that did not reach the run leaves the question pending.
    if (!result.ok && taken) {
      const back = taken;
      setConfirms((c) => {
        const list = c[taskId] ?? [];
        return list.some((x) => x.requestId === requestId) ? c : { ...c, [taskId]: [back, ...list] };
      });
    }
    return result;
  }, []);

  const cancel = useCallback((id: string) => {
    linkCancelTask(id).catch(() => {});
  }, []);
  const clearFinished = useCallback(() => {
    linkClearFinished().then((t) => Array.isArray(t) && setTasks(t), () => {});
  }, []);
  const setAccept = useCallback((accept: boolean) => {
    linkSetAcceptTasks(accept).then((i) => i && setInfo(i), () => {});
  }, []);
  const newCode = useCallback(() => {
    linkNewPairCode().then((i) => i && setInfo(i), () => {});
  }, []);
  const stopAll = useCallback(() => {
    agentCancelAll().then(() => setRuns([]), () => {});
  }, []);

  const openCount = useMemo(() => tasks.filter(isOpenLinkTask).length, [tasks]);
  const waitingCount = useMemo(() => Object.values(confirms).reduce((n, l) => n + l.length, 0), [confirms]);

  return { info, tasks, confirms, runs, openCount, waitingCount, answer, cancel, clearFinished, setAccept, newCode, refreshInfo, stopAll };
}

export type AgentsState = ReturnType<typeof useAgentsState>;
