// The messages of the open chat, following the newest one while the user is at the bottom.
import { ArrowDown } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { AgentProgressCard } from './AgentProgressCard';
import type { ConfirmAnswer } from './ConfirmationCard';
import { AttachmentIcon, attachmentLabel } from './attachments';
import { RoleBot } from '../../ocellaBot';
import { ThinkingOrb } from '../../orb/ThinkingOrb';
import { MessageMarkdown } from '../../ui/markdown/MessageMarkdown';
import type { ComposerAttachment, ThreadMessage } from './types';
import { useSeen } from '../../ui/useSeen';

export const BOTTOM_SLACK = 60;

function UserMessage({ content, attachments }: { content: string; attachments?: ComposerAttachment[] }) {
  return (
    <div className="flex flex-col items-end gap-1.5">
      {attachments && attachments.length > 0 && (
        <div className="flex max-w-[80%] flex-wrap justify-end gap-1.5">
          {attachments.map((a) =>
            a.kind === 'image' ? (
              <img key={a.id} src={a.dataUrl} alt={a.name} className="h-20 w-20 rounded-lg object-cover" />
            ) : (
              <span key={a.id} className="flex max-w-[200px] items-center gap-1 rounded-lg border border-default bg-secondary px-2 py-1 text-[12px]">
                <AttachmentIcon a={a} />
                <span className="truncate">{attachmentLabel(a)}</span>
              </span>
            ),
          )}
        </div>
      )}
      {content && <div className="max-w-[80%] whitespace-pre-wrap break-words rounded-2xl bg-user-bubble px-3.5 py-2 text-[14px]">{content}</div>}
    </div>
  );
}

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button
      type="button"
      className="mt-1 rounded px-1.5 py-0.5 text-[12px] text-muted opacity-0 transition-opacity group-hover:opacity-100 focus:opacity-100"
      onClick={() => {
        try {
          navigator.clipboard.writeText(text).then(
            () => setCopied(true),
            () => {},
          );
        } catch {
          // No clipboard: nothing to show.
        }
      }}
    >
      {copied ? 'Copied' : 'Copy'}
    </button>
  );
}

const BOT_SIZE = 28;

// A row's bot is built once the row shows: a long stored chat would
// otherwise build a canvas bot for every answer before its first paint.
function ThreadBot({ mood }: { mood: string }) {
  const [seen, ref] = useSeen<HTMLSpanElement>();
  if (seen) return <RoleBot kind="nolari" mood={mood} size={BOT_SIZE} />;
  return <span ref={ref} className="shrink-0" style={{ width: BOT_SIZE, height: BOT_SIZE }} />;
}

// Unchanged messages keep their object, so a new one renders only itself.
type OnConfirmAnswered = (requestId: string, answer: ConfirmAnswer) => void;

const MessageRow = memo(function MessageRow({ m, last, onConfirmAnswered }: { m: ThreadMessage; last: boolean; onConfirmAnswered?: OnConfirmAnswered }) {
  switch (m.kind) {
    case 'user':
      return <UserMessage content={m.content} attachments={m.attachments} />;
    case 'system':
      return (
        <div className="flex justify-center">
          <span className="rounded-full bg-secondary px-3 py-1 text-[12px] text-muted">{m.content}</span>
        </div>
      );
    case 'thinking':
      return (
        <div className="flex items-start gap-2.5">
          <ThreadBot mood="idle" />
          <span className="flex items-center gap-2 rounded-full bg-secondary px-3 py-1.5 text-[13px]">
            <ThinkingOrb state="working" size={20} label="Nolari is thinking" />
            <span className="shimmer-text">Thinking…</span>
          </span>
        </div>
      );
    case 'agent':
      return (
        <div className="flex items-start gap-2.5">
          <ThreadBot mood={m.status === 'running' ? 'working' : m.status === 'failed' ? 'error' : 'still'} />
          <AgentProgressCard steps={m.steps} status={m.status} elapsedMs={m.elapsedMs} onConfirmAnswered={onConfirmAnswered} />
        </div>
      );
    case 'assistant':
      return (
        <div className="group flex items-start gap-2.5">
          <ThreadBot mood={last ? 'idle' : 'still'} />
          <div className="min-w-0 flex-1">
            <MessageMarkdown content={m.content} />
            <CopyButton text={m.content} />
          </div>
        </div>
      );
  }
});

export const ChatThread = memo(function ChatThread({ messages, onConfirmAnswered }: { messages: ThreadMessage[]; onConfirmAnswered?: OnConfirmAnswered }) {
  const scroller = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const [atBottom, setAtBottom] = useState(true);
  const atBottomRef = useRef(true);

  useLayoutEffect(() => {
    if (!atBottomRef.current) return;
    const id = requestAnimationFrame(() => {
      const el = scroller.current;
      if (el) el.scrollTop = el.scrollHeight;
    });
    return () => cancelAnimationFrame(id);
  }, [messages]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_SLACK;
    atBottomRef.current = bottom;
    setAtBottom(bottom);
  };

  return (
    <div className="relative min-h-0 flex-1">
      <div ref={scroller} onScroll={onScroll} data-testid="thread" className="h-full overflow-y-auto px-4 py-6">
        {/* Contained, so a key typed in the composer beside it lays out only the composer. */}
        <div className="mx-auto flex max-w-[760px] flex-col gap-6 [contain:layout]">
          {messages.map((m, i) => (
            <div key={m.id} data-kind={m.kind}>
              <MessageRow m={m} last={i === messages.length - 1} onConfirmAnswered={onConfirmAnswered} />
            </div>
          ))}
          <div ref={end} />
        </div>
      </div>
      {!atBottom && (
        <button
          type="button"
          aria-label="Jump to latest"
          title="Jump to latest"
          onClick={() => end.current?.scrollIntoView?.({ behavior: 'smooth' })}
          className="absolute bottom-3 left-1/2 flex h-8 w-8 -translate-x-1/2 items-center justify-center rounded-full border border-default bg-elevated shadow"
        >
          <ArrowDown size={16} />
        </button>
      )}
    </div>
  );
});
