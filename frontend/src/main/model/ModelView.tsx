// A plain chat with the user's own hosted model, with its server's state.
import { Brain, Cpu, Play, Plus, Send, Square, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useDraft } from '../../shell/drafts';
import {
  cx,
  onResearchDelta,
  onResearchProgress,
  researchCancel,
  researchChat,
  researchConfigGet,
  researchStart,
  researchStatus,
  researchStop,
  useSubscription,
  type ResearchDelta,
} from '../../shortcuts';
import { errorText } from '../../ui/errorText';
import { IconButton } from '../../ui/controls';
import { MessageMarkdown } from '../../ui/markdown/MessageMarkdown';
import { usePolling } from '../usePolling';
import { chatHistory, loadChat, metaLine, newMessageId, saveChat, type ModelChatMessage } from './modelChat';
import { STATE_DOTS, stateDetail, type KaggleModelStatus, type ResearchProgress } from './research';

export const STATUS_EVERY_MS = 20_000;

const STATE_LABELS: Record<string, string> = {
  off: 'Asleep - starts when you send',
  starting: 'Starting',
  ready: 'Ready',
  error: 'Problem',
};

export interface ModelViewProps {
  onOpenSettings: () => void;
  onClose?: () => void;
}

export function ModelView({ onOpenSettings }: ModelViewProps) {
  const [messages, setMessages] = useState<ModelChatMessage[]>(loadChat);
  const [input, setInput] = useDraft('model-view-input', '');
  const [activeId, setActiveId] = useState<string | null>(null);
  const [config, setConfig] = useState<KaggleModelStatus | null>(null);
  const [status, setStatus] = useState<ResearchProgress | null>(null);
  const [thinking, setThinking] = useState(false);
  const [actionBusy, setActionBusy] = useState(false);
  const activeRef = useRef<string | null>(null);
  const alive = useRef(true);
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    alive.current = true;
    researchConfigGet().then((c) => {
      if (!alive.current || !c) return;
      setConfig(c);
      setThinking(c.thinking === true);
    }, () => {});
    return () => {
      alive.current = false;
    };
  }, []);

  const refreshStatus = useCallback(() => {
    researchStatus().then((s) => alive.current && s && setStatus(s), () => {});
  }, []);
  usePolling(refreshStatus, STATUS_EVERY_MS);
  useSubscription<ResearchProgress>(onResearchProgress, (s) => s && setStatus(s));

  useEffect(() => {
    saveChat(messages);
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages]);

  const updateAnswer = (id: string, change: (m: ModelChatMessage) => ModelChatMessage) =>
    setMessages((list) => list.map((m) => (m.id === id ? change(m) : m)));

  useSubscription<ResearchDelta>(onResearchDelta, (d) => {
    if (!d || d.id !== activeRef.current) return;
    updateAnswer(d.id, (m) => {
      if (d.kind === 'status') return { ...m, note: d.text };
      const { note: _note, ...rest } = m;
      return d.kind === 'reasoning' ? { ...rest, reasoning: (m.reasoning ?? '') + d.text } : { ...rest, content: m.content + d.text };
    });
  });

  const setupNeeded = config !== null && (!config.enabled || !config.has_kaggle_token);
  const state = status?.state ?? 'off';
  const streaming = activeId !== null;

  const send = () => {
    const text = input.trim();
    if (!text || activeRef.current) return;
    const id = newMessageId();
    const question: ModelChatMessage = { id: `u${id}`, role: 'user', content: text };
    const history = chatHistory([...messages, question]);
    setMessages((list) => [...list, question, { id, role: 'assistant', content: '' }]);
    setInput('');
    activeRef.current = id;
    setActiveId(id);
    researchChat(id, history, null, thinking)
      .then(
        (r) => updateAnswer(id, ({ note: _note, ...m }) => ({ ...m, meta: metaLine(r) })),
        (e) => {
          const error = errorText(e);
          updateAnswer(id, ({ note: _note, ...m }) => (error === 'Stopped.' ? { ...m, meta: 'stopped' } : { ...m, error }));
        },
      )
      .finally(() => {
        activeRef.current = null;
        if (!alive.current) return;
        setActiveId(null);
        refreshStatus();
      });
  };

  const serverAction = (action: 'start' | 'stop') => {
    setActionBusy(true);
    (action === 'start' ? researchStart() : researchStop())
      .then(
        (s) => s && setStatus(s),
        (e) => setStatus((cur) => (cur ? { ...cur, state: 'error', message: errorText(e) } : cur)),
      )
      .finally(() => setActionBusy(false));
  };

  const detail = stateDetail(status);
  const running = state === 'ready' || state === 'starting';

  return (
    <div className="flex h-full min-h-0 flex-col bg-primary" data-testid="model-view">
      <div className="flex h-14 shrink-0 items-center gap-3 border-b border-soft px-4">
        <Cpu size={18} className="text-accent" />
        <div className="min-w-0 flex-1">
          <div className="text-[13.5px] font-semibold text-primary">My AI</div>
          <div className="flex items-center gap-1.5 text-[11.5px] text-muted" data-testid="model-state">
            <span className={cx('h-2 w-2 rounded-full', STATE_DOTS[state])} />
            {STATE_LABELS[state] ?? state}
            {detail && ` · ${detail}`}
          </div>
        </div>
        <button
          type="button"
          aria-pressed={thinking}
          title={thinking ? 'It reasons before answering (slower, better on hard questions)' : 'It answers straight away (fast)'}
          onClick={() => setThinking((t) => !t)}
          className={cx(
            'inline-flex h-8 items-center gap-1.5 rounded-lg border px-2.5 text-[12px]',
            thinking ? 'border-accent bg-accent-soft text-accent' : 'border-default text-secondary hover:bg-hover',
          )}
        >
          <Brain size={13} />
          Thinking {thinking ? 'on' : 'off'}
        </button>
        {running ? (
          <button
            type="button"
            disabled={actionBusy}
            onClick={() => serverAction('stop')}
            className="inline-flex h-8 items-center gap-1.5 rounded-lg border border-default px-2.5 text-[12px] hover:bg-hover disabled:opacity-40"
          >
            <Square size={12} />
            {state === 'starting' ? 'Cancel' : 'Stop GPU'}
          </button>
        ) : (
          <button
            type="button"
            disabled={actionBusy || setupNeeded}
            onClick={() => serverAction('start')}
            className="inline-flex h-8 items-center gap-1.5 rounded-lg border border-default px-2.5 text-[12px] hover:bg-hover disabled:opacity-40"
          >
            <Play size={12} />
            Start
          </button>
        )}
        <IconButton title="New chat" onClick={() => !streaming && setMessages([])}>
          <Plus size={16} />
        </IconButton>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto scrollbar-thin">
        {setupNeeded ? (
          <div className="mx-auto flex max-w-[480px] flex-col items-center gap-3 px-6 py-16 text-center">
            <Cpu size={28} className="text-accent" />
            <h2 className="text-[15px] font-semibold text-primary">{config?.enabled ? 'Connect your own AI model' : 'My AI model is switched off.'}</h2>
            <p className="text-[12.5px] text-secondary">
              Run an uncensored model on a free Kaggle GPU and chat with it here. Paste your Kaggle token once in Settings; it starts itself
              whenever you ask it something.
            </p>
            <button type="button" onClick={onOpenSettings} className="btn-brand rounded-lg px-3 py-1.5 text-[12.5px] font-medium">
              Open My AI settings
            </button>
          </div>
        ) : messages.length === 0 ? (
          <div className="mx-auto flex max-w-[480px] flex-col items-center gap-3 px-6 py-16 text-center">
            <Cpu size={28} className="text-accent" />
            <h2 className="text-[15px] font-semibold text-primary">Your own model, on your own GPU.</h2>
            <p className="text-[12.5px] text-secondary">
              {state === 'ready'
                ? 'It is awake - ask anything.'
                : 'It is asleep. Send a message and it starts by itself (about 8-10 minutes the first time, seconds after).'}
            </p>
          </div>
        ) : (
          <div className="mx-auto flex max-w-[768px] flex-col gap-4 px-6 py-6" data-testid="model-thread">
            {messages.map((m) =>
              m.role === 'user' ? (
                <div key={m.id} className="self-end whitespace-pre-wrap rounded-2xl bg-accent-soft px-3.5 py-2 text-[13px] text-primary">
                  {m.content}
                </div>
              ) : (
                <Answer key={m.id} message={m} streaming={m.id === activeId} />
              ),
            )}
            <div ref={endRef} />
          </div>
        )}
      </div>
      <div className="shrink-0 border-t border-soft p-3">
        <div className="mx-auto flex max-w-[768px] items-end gap-2">
          <textarea
            rows={2}
            value={input}
            disabled={setupNeeded}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                send();
              }
            }}
            placeholder={setupNeeded ? 'Set up your model first…' : 'Ask your model anything…  (Enter sends, Shift+Enter for a new line)'}
            className="min-w-0 flex-1 resize-none rounded-xl border border-default bg-secondary px-3 py-2 text-[13px] text-primary placeholder:text-muted focus:border-focus focus:outline-none disabled:opacity-50"
          />
          {streaming ? (
            <button
              type="button"
              onClick={() => activeId && researchCancel(activeId).catch(() => {})}
              className="inline-flex h-9 items-center gap-1.5 rounded-lg border border-default px-3 text-[12.5px] hover:bg-hover"
            >
              <X size={13} />
              Stop
            </button>
          ) : (
            <button
              type="button"
              disabled={input.trim() === '' || setupNeeded}
              onClick={send}
              className="btn-brand inline-flex h-9 items-center gap-1.5 rounded-lg px-3 text-[12.5px] font-medium disabled:opacity-40"
            >
              <Send size={13} />
              Send
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function Answer({ message: m, streaming }: { message: ModelChatMessage; streaming: boolean }) {
  const waiting = streaming && m.content === '' && !m.error;
  return (
    <div data-testid="model-answer" className="flex max-w-[88%] flex-col gap-2 self-start rounded-2xl border border-default bg-card px-3.5 py-2.5">
      {m.reasoning && (
        <details open={waiting} className="text-[12px] text-secondary">
          <summary className="cursor-pointer text-muted">{waiting ? 'Thinking…' : 'Thought process'}</summary>
          <p className="whitespace-pre-wrap">{m.reasoning}</p>
        </details>
      )}
      {m.content !== '' ? (
        <MessageMarkdown content={m.content} />
      ) : (
        waiting && <p className="text-[12.5px] text-muted">{m.note ?? (m.reasoning ? '' : 'Thinking…')}</p>
      )}
      {m.error && <p className="text-[12.5px] text-danger">{m.error}</p>}
      {m.meta && <p className="text-[11px] text-muted" data-testid="answer-meta">{m.meta}</p>}
    </div>
  );
}
