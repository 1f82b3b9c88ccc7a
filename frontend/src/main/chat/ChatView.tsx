// The chat centre view: a welcome screen on an empty chat, else the thread, with the composer under both.
import { AppWindow, FolderPlus, Globe, Map as MapIcon, Mic, ScanEye, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { analyzeAtCursor, getCursorContext, newId } from '../../shortcuts';
import { ShortcutKeys } from '../../ui/controls';
import { RoleBot } from '../../ocellaBot';
import { ChatComposer, composerDraftKey } from './ChatComposer';
import { friendlyChatError } from './sendText';
import { loadChatThread, useChatThread } from './threadModule';
import type { ChatSessions } from './useChatSessions';
import type { ComposerAttachment, ConversationSummary, Project } from './types';
import type { CursorContext } from '../../shortcuts';

export interface ChatViewProps {
  chat: ChatSessions;
  aiActive: boolean;
  workspaceRoot: string | null;
  conversations: ConversationSummary[];
  projects: Project[];
  activeProject: Project | null;
  onSelectProject: (path: string | null) => void;
  onAddProject: () => void;
  onOpenMeeting: () => void;
  browserLinked: boolean;
  injected?: ComposerAttachment[] | null;
  onInjectedConsumed?: () => void;
}

export const TOUR_TEXT = 'Give me a quick tour of this project: what it is, its structure, and how to run it.';
export const NEWS_TEXT = "Search the web for today's most important AI news and summarize it with sources.";

const OWN_PROCESS = /^(trovik|nolari)/i;

function useCursorApp(aiActive: boolean) {
  const [chip, setChip] = useState<CursorContext | null>(null);
  const lastShown = useRef<string | null>(null);
  useEffect(() => {
    if (!aiActive) {
      setChip(null);
      return;
    }
    let timer: ReturnType<typeof setInterval> | null = null;
    const poll = () =>
      getCursorContext().then((c) => {
        const name = c?.process_name ?? '';
        if (!name || OWN_PROCESS.test(name)) return;
        const pair = `${name}|${c.window_title ?? ''}`;
        if (pair === lastShown.current) return;
        lastShown.current = pair;
        setChip(c);
      }, () => {});
    const start = () => {
      if (!timer && document.visibilityState !== 'hidden') timer = setInterval(poll, 1000);
    };
    const stop = () => {
      if (timer) clearInterval(timer);
      timer = null;
    };
    const onVis = () => (document.visibilityState === 'hidden' ? stop() : start());
    start();
    document.addEventListener('visibilitychange', onVis);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVis);
    };
  }, [aiActive]);
  return [chip, () => setChip(null)] as const;
}

function CursorChip({ ctx, onDismiss }: { ctx: CursorContext; onDismiss: () => void }) {
  return (
    <div className="flex max-w-[420px] items-center gap-2 rounded-full border border-default bg-elevated px-3 py-1 text-[12px]">
      <AppWindow size={13} aria-hidden />
      <span className="font-medium">{(ctx.process_name ?? '').replace(/\.exe$/i, '')}</span>
      <span className="truncate text-muted">{ctx.window_title}</span>
      <button type="button" aria-label="Dismiss" title="Dismiss" onClick={onDismiss}>
        <X size={12} />
      </button>
    </div>
  );
}

export function ChatView(props: ChatViewProps) {
  const { chat, activeProject } = props;
  const [chip, dismissChip] = useCursorApp(props.aiActive);
  const empty = chat.messages.length === 0;
  const ChatThread = useChatThread(!empty);

  // Fetched while the user types, so the first answer does not wait for it.
  useEffect(() => {
    const t = setTimeout(() => void loadChatThread().catch(() => {}), 1500);
    return () => clearTimeout(t);
  }, []);

  const explainScreen = () => {
    const thinkingId = newId();
    chat.appendMessage({ id: newId(), kind: 'user', content: "What's on my screen around the cursor?" });
    chat.appendMessage({ id: thinkingId, kind: 'thinking' });
    analyzeAtCursor().then(
      (r) => {
        chat.removeMessage(thinkingId);
        chat.appendMessage({ id: newId(), kind: 'assistant', content: String(r?.text ?? '') });
      },
      (e) => {
        chat.removeMessage(thinkingId);
        chat.appendMessage({ id: newId(), kind: 'assistant', content: `⚠️ ${friendlyChatError(e)}` });
      },
    );
  };

  const composer = (
    <ChatComposer
      draftKey={composerDraftKey(chat.currentKey ?? '')}
      variant={empty ? 'hero' : 'docked'}
      agentMode={chat.agentMode}
      onSetAgentMode={chat.setAgentMode}
      liveMode={chat.liveMode}
      onSetLiveMode={chat.setLiveMode}
      onSend={(t, a) => void chat.send(t, a)}
      busy={chat.isLoading}
      onStop={chat.stop}
      workspaceRoot={props.workspaceRoot}
      conversations={props.conversations}
      projects={props.projects}
      activeProject={activeProject}
      onSelectProject={props.onSelectProject}
      onAddProject={props.onAddProject}
      injected={props.injected}
      onInjectedConsumed={props.onInjectedConsumed}
    />
  );

  if (!empty)
    return (
      <div className="flex h-full flex-col">
        {chip && (
          <div className="flex justify-center pt-2">
            <CursorChip ctx={chip} onDismiss={dismissChip} />
          </div>
        )}
        {ChatThread ? <ChatThread messages={chat.messages} onConfirmAnswered={chat.recordConfirmAnswer} /> : <div className="min-h-0 flex-1" />}
        {composer}
      </div>
    );

  const card = 'flex flex-col items-start gap-0.5 rounded-xl border border-default bg-secondary p-3 text-left hover:bg-hover';
  return (
    <div className="@container relative flex h-full flex-col items-center justify-center overflow-y-auto px-4">
      {chip && (
        <div className="absolute left-1/2 top-3 -translate-x-1/2">
          <CursorChip ctx={chip} onDismiss={dismissChip} />
        </div>
      )}
      <div className="flex items-end gap-1">
        <RoleBot kind="nolari" mood="idle" size={72} />
        <RoleBot
          kind="tessor"
          mood={props.browserLinked ? 'idle' : 'sleeping'}
          size={38}
          title={props.browserLinked ? 'Nolari Tessor linked' : 'Nolari Tessor not connected'}
        />
      </div>
      <h1 className="mt-4 text-center text-[22px] font-semibold">
        {activeProject ? (
          <>
            What should we do in <span className="text-accent">{activeProject.name}</span>?
          </>
        ) : (
          'What should we work on?'
        )}
      </h1>
      <p className="mt-1 text-center text-[13px] text-muted">
        {chat.agentMode
          ? 'Agent mode can run commands, edit files and use your PC - it asks before anything risky.'
          : 'Chat mode only answers; nothing on your computer is touched.'}
      </p>
      <div className="mt-4 w-full">{composer}</div>
      <div className="grid w-full max-w-[760px] grid-cols-1 gap-2 px-4 @[24rem]:grid-cols-2 @[48rem]:grid-cols-4">
        <button type="button" className={card} onClick={explainScreen}>
          <ScanEye size={15} aria-hidden />
          <span className="text-[13px] font-medium">Explain my screen</span>
          <span className="text-[12px] text-muted">Look at what's around the cursor</span>
        </button>
        {activeProject ? (
          <button type="button" className={card} onClick={() => void chat.send(TOUR_TEXT)}>
            <MapIcon size={15} aria-hidden />
            <span className="text-[13px] font-medium">Tour {activeProject.name}</span>
            <span className="text-[12px] text-muted">Summarize the structure and how to run it</span>
          </button>
        ) : (
          <button type="button" className={card} onClick={props.onAddProject}>
            <FolderPlus size={15} aria-hidden />
            <span className="text-[13px] font-medium">Add a project</span>
            <span className="text-[12px] text-muted">Point Nolari at a folder you work in</span>
          </button>
        )}
        <button type="button" className={card} onClick={() => void chat.send(NEWS_TEXT)}>
          <Globe size={15} aria-hidden />
          <span className="text-[13px] font-medium">Tarvo the web</span>
          <span className="text-[12px] text-muted">Latest news on a topic, with sources</span>
        </button>
        <button type="button" className={card} onClick={props.onOpenMeeting}>
          <Mic size={15} aria-hidden />
          <span className="text-[13px] font-medium">Nolari Navari</span>
          <span className="text-[12px] text-muted">Live transcript and answers</span>
        </button>
      </div>
      <div className="mt-4 hidden items-center gap-4 text-[12px] text-muted @[36rem]:flex">
        {HINTS.map(([id, text]) => (
          <span key={id} className="flex items-center gap-1.5">
            <ShortcutKeys combo={id} /> {text}
          </span>
        ))}
      </div>
    </div>
  );
}

const HINTS = [
  ['ask', 'ask at cursor, anywhere'],
  ['ocella', 'Nolari Ocella'],
  ['suggest', 'meeting answer'],
] as const;
