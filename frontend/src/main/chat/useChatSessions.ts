// The chats of the main window: several sessions at once, each with its own
// run source, and the path a typed message takes to the native side.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import {
  agentCancel,
  agentRun,
  agentSteer,
  newId,
  onAgentProgress,
  readOnOff,
  readText,
  sendChat,
  setConversationId,
  useSubscription,
  writeOnOff,
  writeText,
} from '../../shortcuts';
import { buildAttachmentContext, friendlyChatError, isLiveTask, projectPrefix, titleOf, wantsWebSearch } from './sendText';
import { underBindLock, underSendLock } from './sendLock';
import { composerDraftKey } from './ChatComposer';
import { moveDrafts } from '../../shell/drafts';
import type { AgentReply } from '../../shortcuts';
import type { AgentProgress, AgentStatus, ChatSession, ComposerAttachment, LiveMode, ThreadMessage } from './types';

export const AGENT_MODE_KEY = 'trovik-agent-mode';
export const LIVE_MODE_KEY = 'trovik-live-mode';
export const QUEUED_NOTE = '(queued - runs when the current task ends)';
const SOURCE = 'main:';
const KEEP_SESSIONS = 20;

function readLiveMode(): LiveMode {
  const v = readText(LIVE_MODE_KEY);
  return v === 'screen' || v === 'voice' ? v : 'off';
}

function newSession(messages: ThreadMessage[] = [], conversationId: string | null = null, title = ''): ChatSession {
  return { key: newId(), messages, running: false, agentMsgId: null, conversationId, title, unseen: false, needsYou: false };
}

// How the card sums up a run that gave a final text.
export function agentStatusOf(reply: Partial<AgentReply> | null | undefined): AgentStatus {
  if (reply?.status === 'stopped') return 'stopped';
  if (reply?.status === 'failed') return 'failed';
  return 'done';
}

// The run's answers in the thread: each answer a late update turned into the
// next instruction goes just before that update's message (after the run's
// card when it is not found), then the final text.
export function withAnswers(messages: ThreadMessage[], agentId: string, reply: Partial<AgentReply> | null | undefined): ThreadMessage[] {
  const out = [...messages];
  let at = out.findIndex((m) => m.id === agentId) + 1;
  for (const earlier of reply?.earlier_answers ?? []) {
    // The updates came joined by line feeds, the first one's message first.
    const opens = (content: string) => earlier.updates === content || earlier.updates.startsWith(`${content}\n`);
    const update = out.findIndex((m, i) => i >= at && m.kind === 'user' && opens(m.content));
    const place = update >= 0 ? update : at;
    out.splice(place, 0, { id: newId(), kind: 'assistant', content: earlier.text });
    at = place + 1;
  }
  out.push({ id: newId(), kind: 'assistant', content: reply?.text || '(done)' });
  return out;
}

interface Queued {
  texts: string[];
  attachments: ComposerAttachment[];
}

export interface ChatSessions {
  messages: ThreadMessage[];
  isLoading: boolean;
  currentKey: string | null;
  currentConversationId: string | null;
  agentMode: boolean;
  setAgentMode: (on: boolean) => void;
  liveMode: LiveMode;
  setLiveMode: (mode: LiveMode) => void;
  send: (text: string, attachments?: ComposerAttachment[]) => Promise<void>;
  stop: () => void;
  clear: () => void;
  addSystemMessage: (text: string) => void;
  appendMessage: (message: ThreadMessage) => void;
  removeMessage: (id: string) => void;
  loadMessages: (messages: ThreadMessage[], conversationId: string | null) => void;
  openConversation: (conversationId: string) => boolean;
  openSession: (key: string) => void;
  recordConfirmAnswer: (requestId: string, answer: 'allow' | 'deny') => void;
  backgroundSessions: ChatSession[];
  runningConversationIds: string[];
}

export function useChatSessions(onActivity?: () => void, projectPath: string | null = null): ChatSessions {
  // Sessions live in a ref so replies that land late always see the latest state.
  const first = useRef<ChatSession | null>(null);
  if (!first.current) first.current = newSession();
  const sessions = useRef(new Map<string, ChatSession>([[first.current.key, first.current]]));
  const openKey = useRef<string>(first.current.key);
  const queues = useRef(new Map<string, Queued>());
  const [version, bump] = useReducer((n: number) => n + 1, 0);
  const [agentMode, setAgentModeState] = useState(() => readOnOff(AGENT_MODE_KEY, true));
  const [liveMode, setLiveModeState] = useState<LiveMode>(readLiveMode);

  const latest = useRef({ onActivity, projectPath, agentMode, liveMode });
  latest.current = { onActivity, projectPath, agentMode, liveMode };

  const update = useCallback((key: string, fn: (s: ChatSession) => ChatSession) => {
    const s = sessions.current.get(key);
    if (!s) return;
    sessions.current.set(key, fn(s));
    bump();
  }, []);

  const append = (key: string, ...msgs: ThreadMessage[]) => update(key, (s) => ({ ...s, messages: [...s.messages, ...msgs] }));

  const sendRef = useRef<(key: string, text: string, attachments: ComposerAttachment[]) => Promise<void>>(async () => {});

  const finish = useCallback(
    (key: string, apply: (s: ChatSession) => ChatSession) => {
      update(key, (s) => ({ ...apply(s), running: false, agentMsgId: null, needsYou: false, unseen: key !== openKey.current }));
      latest.current.onActivity?.();
      const q = queues.current.get(key);
      if (q && (q.texts.length || q.attachments.length)) {
        queues.current.delete(key);
        // The follow-up belongs to the chat it was typed in, whichever is open now.
        setTimeout(() => void sendRef.current(key, q.texts.join('\n'), q.attachments), 80);
      }
    },
    [update],
  );

  const sendInto = useCallback(
    async (key: string, rawText: string, attachments: ComposerAttachment[]) => {
      const text = rawText.trim();
      const s = sessions.current.get(key);
      if (!s || (!text && attachments.length === 0)) return;
      const source = SOURCE + key;

      if (s.running) {
        let taken = false;
        // A run only reads text; attachments wait with the text for the next send.
        if (attachments.length === 0) {
          if (!text) return;
          taken = await agentSteer(source, text).then(
            (r) => r === true,
            () => false,
          );
        }
        if (taken) {
          append(key, { id: newId(), kind: 'user', content: text });
          return;
        }
        const q = queues.current.get(key) ?? { texts: [], attachments: [] };
        if (text) q.texts.push(text);
        q.attachments.push(...attachments);
        queues.current.set(key, q);
        append(key, {
          id: newId(),
          kind: 'user',
          content: text ? `${text}\n\n${QUEUED_NOTE}` : QUEUED_NOTE,
          ...(attachments.length ? { attachments } : {}),
        });
        return;
      }

      const { agentMode: agent, liveMode: live, projectPath: project } = latest.current;
      const pendingId = newId();
      const user: ThreadMessage = { id: newId(), kind: 'user', content: text, ...(attachments.length ? { attachments } : {}) };
      const pending: ThreadMessage = agent ? { id: pendingId, kind: 'agent', steps: [], status: 'running' } : { id: pendingId, kind: 'thinking' };
      update(key, (cur) => ({
        ...cur,
        running: true,
        agentMsgId: agent ? pendingId : null,
        title: cur.title || titleOf(text),
        messages: [...cur.messages, user, pending],
      }));

      const { context, image } = await buildAttachmentContext(attachments);
      let task = context ? `${context}\n\n${text}` : text;
      const started = Date.now();
      const bind = () => setConversationId(sessions.current.get(key)?.conversationId ?? null);

      if (agent) {
        const isLive = live !== 'off' || isLiveTask(task);
        if (project && !isLive) task = projectPrefix(project) + task;
        const endAgent = (status: AgentStatus) => (m: ThreadMessage) =>
          m.id === pendingId && m.kind === 'agent' ? { ...m, status, elapsedMs: Date.now() - started } : m;
        try {
          const reply = await underSendLock(bind, () =>
            agentRun(task, source, image, { live: live !== 'off', voice: live === 'voice' }),
          );
          finish(key, (cur) => ({
            ...cur,
            conversationId: reply?.conversation_id || cur.conversationId,
            messages: withAnswers(cur.messages.map(endAgent(agentStatusOf(reply))), pendingId, reply),
          }));
        } catch (e) {
          finish(key, (cur) => ({
            ...cur,
            messages: [...cur.messages.map(endAgent('failed')), { id: newId(), kind: 'assistant', content: `⚠️ ${friendlyChatError(e)}` }],
          }));
        }
        return;
      }

      const dropThinking = (cur: ChatSession) => cur.messages.filter((m) => m.id !== pendingId);
      try {
        const reply = await underSendLock(bind, () => sendChat(task, wantsWebSearch(task), image));
        finish(key, (cur) => ({
          ...cur,
          conversationId: reply?.conversation_id || cur.conversationId,
          messages: [...dropThinking(cur), { id: newId(), kind: 'assistant', content: String(reply?.text ?? '') }],
        }));
      } catch (e) {
        finish(key, (cur) => ({
          ...cur,
          messages: [...dropThinking(cur), { id: newId(), kind: 'assistant', content: `⚠️ ${friendlyChatError(e)}` }],
        }));
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [finish, update],
  );
  sendRef.current = sendInto;

  useSubscription<AgentProgress>(onAgentProgress, (p) => {
    if (!p || typeof p.source !== 'string' || !p.source.startsWith(SOURCE) || p.kind === 'done') return;
    const key = p.source.slice(SOURCE.length);
    const s = sessions.current.get(key);
    if (!s || !s.agentMsgId) return;
    const step = { kind: p.kind, message: p.message ?? '', requestId: p.request_id ?? null, ...(p.command ? { command: p.command } : {}) };
    const target = s.agentMsgId;
    update(key, (cur) => ({
      ...cur,
      needsYou: p.kind === 'confirm',
      messages: cur.messages.map((m) => (m.id === target && m.kind === 'agent' ? { ...m, steps: [...m.steps, step] } : m)),
    }));
  });

  const send = useCallback((text: string, attachments: ComposerAttachment[] = []) => sendInto(openKey.current, text, attachments), [sendInto]);

  const open = useCallback(
    (key: string) => {
      openKey.current = key;
      update(key, (s) => ({ ...s, unseen: false }));
    },
    [update],
  );

  const clear = useCallback(() => {
    let kept = [...sessions.current.values()].filter((s) => s.running || s.unseen || s.messages.length > 0);
    if (kept.length > KEEP_SESSIONS) kept = kept.filter((s) => s.running || s.unseen).slice(-KEEP_SESSIONS);
    const fresh = newSession();
    // What was typed into an empty chat goes on in the new one.
    const left = sessions.current.get(openKey.current);
    if (left && !kept.includes(left)) moveDrafts(composerDraftKey(left.key), composerDraftKey(fresh.key));
    sessions.current = new Map([...kept, fresh].map((s) => [s.key, s]));
    openKey.current = fresh.key;
    bump();
  }, []);

  const loadMessages = useCallback(
    (messages: ThreadMessage[], conversationId: string | null) => {
      const firstUser = messages.find((m) => m.kind === 'user');
      const s = newSession(messages, conversationId, titleOf(firstUser && 'content' in firstUser ? firstUser.content : ''));
      sessions.current.set(s.key, s);
      open(s.key);
    },
    [open],
  );

  const openConversation = useCallback(
    (conversationId: string) => {
      for (const s of sessions.current.values())
        if (s.conversationId === conversationId) {
          open(s.key);
          return true;
        }
      return false;
    },
    [open],
  );

  const openSession = useCallback(
    (key: string) => {
      const s = sessions.current.get(key);
      if (!s) return;
      open(key);
      underBindLock(() => setConversationId(s.conversationId)).catch(() => {});
    },
    [open],
  );

  // The answer joins the confirm step of whichever chat's run asked it.
  const recordConfirmAnswer = useCallback(
    (requestId: string, answer: 'allow' | 'deny') => {
      const answerStep = (m: ThreadMessage): ThreadMessage =>
        m.kind === 'agent' && m.steps.some((st) => st.kind === 'confirm' && st.requestId === requestId)
          ? { ...m, steps: m.steps.map((st) => (st.kind === 'confirm' && st.requestId === requestId ? { ...st, answer } : st)) }
          : m;
      for (const [key, s] of sessions.current)
        if (s.messages.some((m) => answerStep(m) !== m)) update(key, (cur) => ({ ...cur, messages: cur.messages.map(answerStep) }));
    },
    [update],
  );

  const stop = useCallback(() => {
    agentCancel(SOURCE + openKey.current).catch(() => {});
  }, []);

  const setAgentMode = useCallback((on: boolean) => {
    writeOnOff(AGENT_MODE_KEY, on);
    setAgentModeState(on);
  }, []);
  const setLiveMode = useCallback((mode: LiveMode) => {
    writeText(LIVE_MODE_KEY, mode);
    setLiveModeState(mode);
  }, []);

  const addSystemMessage = useCallback((text: string) => append(openKey.current, { id: newId(), kind: 'system', content: text }), []); // eslint-disable-line react-hooks/exhaustive-deps
  const appendMessage = useCallback((m: ThreadMessage) => append(openKey.current, m), []); // eslint-disable-line react-hooks/exhaustive-deps
  const removeMessage = useCallback(
    (id: string) => update(openKey.current, (s) => ({ ...s, messages: s.messages.filter((m) => m.id !== id) })),
    [update],
  );

  useEffect(() => () => queues.current.clear(), []);

  const derived = useMemo(() => {
    const all = [...sessions.current.values()];
    const current = sessions.current.get(openKey.current) ?? null;
    const background = all.filter((s) => s.key !== openKey.current && (s.running || s.unseen));
    background.sort((a, b) => Number(b.needsYou) - Number(a.needsYou));
    return {
      current,
      background,
      running: all.filter((s) => s.running && s.conversationId).map((s) => s.conversationId as string),
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [version]);

  return {
    messages: derived.current?.messages ?? [],
    isLoading: derived.current?.running ?? false,
    currentKey: derived.current?.key ?? null,
    currentConversationId: derived.current?.conversationId ?? null,
    agentMode,
    setAgentMode,
    liveMode,
    setLiveMode,
    send,
    stop,
    clear,
    addSystemMessage,
    appendMessage,
    removeMessage,
    loadMessages,
    openConversation,
    openSession,
    recordConfirmAnswer,
    backgroundSessions: derived.background,
    runningConversationIds: derived.running,
  };
}
