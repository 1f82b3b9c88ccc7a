// The chat's input box: text, attachments, @ mentions, mode and project menus.
import { ArrowUp, Bot, Eye, Folder, Image as ImageIcon, MessageCircle, Mic, Paperclip, Plus, Square, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from 'react';
import { getCurrentWebview, newId } from '../../shortcuts';
import { useDraft } from '../../shell/drafts';
import { openDialog } from '../../platform/plugins';
import type { DragDropPayload, Event as NativeEvent, UnlistenFn } from '../../platform/types';
import { AttachmentIcon, attachmentLabel } from './attachments';
import { ModelPicker } from './ModelPicker';
import { MentionMenu, untitled, type MentionItem } from './MentionMenu';
import { PopoverMenu, type PopoverItem } from '../../ui/PopoverMenu';
import type { ComposerAttachment, ConversationSummary, LiveMode, Project } from './types';

export const MAX_ATTACHMENTS = 10;
export const PASTE_LIMIT = 4000;

export interface ChatComposerProps {
  variant: 'hero' | 'docked';
  agentMode: boolean;
  onSetAgentMode: (on: boolean) => void;
  liveMode: LiveMode;
  onSetLiveMode: (mode: LiveMode) => void;
  onSend: (text: string, attachments: ComposerAttachment[]) => void;
  busy: boolean;
  onStop: () => void;
  workspaceRoot: string | null;
  conversations: ConversationSummary[];
  projects: Project[];
  activeProject: Project | null;
  onSelectProject: (path: string | null) => void;
  onAddProject: () => void;
  injected?: ComposerAttachment[] | null;
  onInjectedConsumed?: () => void;
  // Whose unsent text and attachments the box shows: one draft per chat.
  draftKey: string;
}

export const composerDraftKey = (sessionKey: string) => `chat-composer:${sessionKey}`;

export const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

// Adds file paths, skipping ones already attached and stopping at the limit.
export function withFiles(list: ComposerAttachment[], paths: string[]): ComposerAttachment[] {
  const out = [...list];
  for (const path of paths) {
    if (out.length >= MAX_ATTACHMENTS) break;
    if (out.some((a) => a.kind === 'file' && a.path === path)) continue;
    out.push({ id: newId(), kind: 'file', path, name: lastSegment(path) });
  }
  return out;
}

// An at sign at the start or after white space, then the query up to the caret.
export function mentionAt(before: string): { query: string; start: number } | null {
  const m = /(^|\s)@([^\s@]*)$/.exec(before);
  if (!m) return null;
  return { query: m[2], start: before.length - m[2].length - 1 };
}

export function placeholderFor(agentMode: boolean, liveMode: LiveMode, project: Project | null): string {
  if (!agentMode) return 'Ask anything…';
  if (liveMode !== 'off') return 'Tell Nolari what to do on your screen - it watches and acts live…';
  if (project) return `Ask Nolari to do anything in ${project.name}…`;
  return 'Ask Nolari to do anything…';
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

const MODES: { label: string; description: string; agent: boolean; live: LiveMode; icon: typeof Bot }[] = [
  { label: 'Agent', description: 'Runs commands, edits files, browses and uses your PC to finish the task.', agent: true, live: 'off', icon: Bot },
  { label: 'Live', description: 'Watches your screen in real time and clicks and types as it goes. Fastest for on-screen tasks.', agent: true, live: 'screen', icon: Eye },
  { label: 'Live + voice', description: 'Live, and you talk to Nolari: it listens on your mic and answers out loud.', agent: true, live: 'voice', icon: Mic },
  { label: 'Chat', description: 'Just answers. Nothing on your computer is touched.', agent: false, live: 'off', icon: MessageCircle },
];

export function ChatComposer(p: ChatComposerProps) {
  const [text, setText] = useDraft(`${p.draftKey}:text`, '');
  const [attachments, setAttachments] = useDraft<ComposerAttachment[]>(`${p.draftKey}:attachments`, []);
  const [mention, setMention] = useState<{ query: string; start: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const imageInput = useRef<HTMLInputElement>(null);

  const focusSoon = () => requestAnimationFrame(() => area.current?.focus());

  // Collapsing the box to measure it lays out the whole window, thread
  // included, so only a shorter text collapses it; a longer one just grows.
  const measuredLength = useRef(0);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const shrank = text.length < measuredLength.current;
    measuredLength.current = text.length;
    if (shrank) el.style.height = 'auto';
    if (shrank || el.scrollHeight > el.clientHeight) el.style.height = `${Math.min(el.scrollHeight, 220)}px`;
  }, [text]);

  useEffect(() => area.current?.focus(), [p.variant]);

  const addImage = useCallback((dataUrl: string, name: string) => {
    // One image per message: a new one replaces the old.
    setAttachments((list) => [...list.filter((a) => a.kind !== 'image'), { id: newId(), kind: 'image', dataUrl, name }]);
  }, [setAttachments]);

  const addPaths = useCallback((paths: string[]) => {
    setAttachments((list) => withFiles(list, paths));
    focusSoon();
  }, [setAttachments]);

  // Native file drops onto the window.
  useEffect(() => {
    let unlisten: UnlistenFn | null = null;
    let alive = true;
    try {
      getCurrentWebview()
        .onDragDropEvent((e: NativeEvent<DragDropPayload>) => {
          const d = e.payload;
          if (d.type === 'enter' || d.type === 'over') setDragging(true);
          else if (d.type === 'leave') setDragging(false);
          else if (d.type === 'drop') {
            setDragging(false);
            if (d.paths?.length) addPaths(d.paths);
          }
        })
        .then(
          (u) => {
            if (alive) unlisten = u;
            else u().catch(() => {});
          },
          () => {},
        );
    } catch {
      // Outside the app there are no native drops.
    }
    return () => {
      alive = false;
      unlisten?.().catch(() => {});
    };
  }, [addPaths]);

  const { injected, onInjectedConsumed } = p;
  useEffect(() => {
    if (!injected || injected.length === 0) return;
    setAttachments((list) => {
      const out = [...list];
      for (const a of injected) if (!(a.kind === 'file' && out.some((b) => b.kind === 'file' && b.path === a.path))) out.push(a);
      return out;
    });
    onInjectedConsumed?.();
    focusSoon();
  }, [injected, onInjectedConsumed, setAttachments]);

  const hasContent = text.trim().length > 0 || attachments.length > 0;

  const send = () => {
    const trimmed = text.trim();
    if (!trimmed && attachments.length === 0) return;
    const sent = attachments;
    setText('');
    setAttachments([]);
    setMention(null);
    p.onSend(trimmed, sent);
  };

  const onChange = (value: string, caret: number) => {
    setText(value);
    setMention(mentionAt(value.slice(0, caret)));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      if (mention) return;
      e.preventDefault();
      send();
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const plain = e.clipboardData.getData('text/plain');
    if (plain.length > PASTE_LIMIT) {
      e.preventDefault();
      setAttachments((list) => [...list, { id: newId(), kind: 'snippet', text: plain, title: `Pasted text (${plain.length.toLocaleString()} characters)` }]);
      return;
    }
    const item = [...(e.clipboardData.items ?? [])].find((i) => i.kind === 'file' && i.type.startsWith('image/'));
    const file = item?.getAsFile();
    if (file) {
      e.preventDefault();
      readDataUrl(file).then((url) => addImage(url, 'pasted-image.png'), () => {});
    }
  };

  const onDrop = (e: DragEvent) => {
    const img = [...(e.dataTransfer?.files ?? [])].find((f) => f.type.startsWith('image/'));
    if (!img) return;
    e.preventDefault();
    readDataUrl(img).then((url) => addImage(url, img.name), () => {});
  };

  const choose = (item: MentionItem) => {
    const caret = area.current?.selectionStart ?? text.length;
    const start = mention?.start ?? caret;
    setText(text.slice(0, start) + text.slice(caret));
    setAttachments((list) => [
      ...list,
      item.kind === 'file'
        ? { id: newId(), kind: 'file', path: item.entry.path, name: item.entry.name || lastSegment(item.entry.path) }
        : { id: newId(), kind: 'conversation', conversationId: item.conversation.id, title: untitled(item.conversation) },
    ]);
    setMention(null);
    focusSoon();
  };

  const startMention = () => {
    const el = area.current;
    const caret = el?.selectionStart ?? text.length;
    const value = text.slice(0, caret) + '@' + text.slice(caret);
    setText(value);
    setMention({ query: '', start: caret });
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(caret + 1, caret + 1);
    });
  };

  const attachFiles = () => {
    openDialog({ multiple: true, title: 'Attach files' }).then(
      (r) => {
        if (r) addPaths(Array.isArray(r) ? r : [r]);
      },
      () => {},
    );
  };

  const placement = p.variant === 'hero' ? 'bottom' : 'top';
  const mode = MODES.find((m) => (p.agentMode ? m.agent && m.live === p.liveMode : !m.agent)) ?? MODES[0];
  const modeItems: PopoverItem[] = MODES.map((m) => ({
    key: m.label,
    icon: <m.icon size={14} />,
    label: m.label,
    description: m.description,
    checked: m === mode,
    onSelect: () => {
      p.onSetAgentMode(m.agent);
      p.onSetLiveMode(m.live);
    },
  }));
  const projectItems: PopoverItem[] = [
    ...p.projects.map((pr) => ({
      key: pr.path,
      icon: <Folder size={14} />,
      label: pr.name,
      description: pr.path,
      checked: p.activeProject?.path === pr.path,
      onSelect: () => p.onSelectProject(pr.path),
    })),
    { key: ':none', label: 'No project', checked: !p.activeProject, divider: p.projects.length > 0, onSelect: () => p.onSelectProject(null) },
    { key: ':add', icon: <Plus size={14} />, label: 'Add folder…', onSelect: p.onAddProject },
  ];
  const chip = 'flex items-center gap-1.5 whitespace-nowrap rounded-full px-2.5 py-1 text-[12px] text-secondary hover:bg-hover';

  return (
    <div className="mx-auto w-full max-w-[760px] px-4 pb-4">
      <div
        data-testid="composer"
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
        className={`relative rounded-2xl border bg-secondary px-3 pb-2 pt-2.5 ${dragging ? 'border-accent ring-2 ring-accent' : 'border-default'} ${p.busy ? 'border-beam' : ''}`}
      >
        {mention && <MentionMenu query={mention.query} workspaceRoot={p.workspaceRoot} conversations={p.conversations} onChoose={choose} onClose={() => setMention(null)} />}
        {dragging && (
          <div className="pointer-events-none absolute inset-0 z-20 flex items-center justify-center rounded-2xl bg-primary/80 text-[13px] text-accent">
            Drop to attach documents, images or files
          </div>
        )}
        {attachments.length > 0 && (
          <div className="mb-2 flex flex-wrap gap-1.5" aria-label="Attachments">
            {attachments.map((a) =>
              a.kind === 'image' ? (
                <span key={a.id} className="group relative">
                  <img src={a.dataUrl} alt={a.name} className="h-14 w-14 rounded-lg object-cover" />
                  <button type="button" aria-label="Remove image" title="Remove image" onClick={() => setAttachments((l) => l.filter((b) => b.id !== a.id))} className="absolute -right-1 -top-1 hidden rounded-full bg-elevated p-0.5 group-hover:block">
                    <X size={11} />
                  </button>
                </span>
              ) : (
                <span key={a.id} data-testid="attachment-chip" title={a.kind === 'snippet' ? a.title : a.kind === 'file' ? a.path : a.title} className="flex max-w-[200px] items-center gap-1 rounded-lg border border-default bg-primary px-2 py-1 text-[12px]">
                  <AttachmentIcon a={a} />
                  <span className="truncate">{attachmentLabel(a)}</span>
                  <button type="button" aria-label="Remove" title="Remove" onClick={() => setAttachments((l) => l.filter((b) => b.id !== a.id))}>
                    <X size={11} />
                  </button>
                </span>
              ),
            )}
          </div>
        )}
        <textarea
          ref={area}
          value={text}
          rows={p.variant === 'hero' ? 2 : 1}
          placeholder={placeholderFor(p.agentMode, p.liveMode, p.activeProject)}
          onChange={(e) => onChange(e.target.value, e.target.selectionStart ?? e.target.value.length)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          className="block w-full resize-none bg-transparent text-[14px] outline-none placeholder:text-muted"
        />
        <input
          ref={imageInput}
          type="file"
          accept="image/*"
          hidden
          data-testid="image-input"
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = '';
            if (f) readDataUrl(f).then((url) => addImage(url, f.name), () => {});
          }}
        />
        {/* The menus wrap onto a second line before Send or Stop gives up any of its width. */}
        <div className="mt-1.5 flex items-end gap-1">
          <div className="flex min-w-0 flex-1 flex-wrap items-center gap-1">
            <PopoverMenu
              placement={placement}
              width={230}
              triggerTitle="Attach"
              triggerClassName="flex h-7 w-7 items-center justify-center rounded-full text-secondary hover:bg-hover"
              trigger={() => <Plus size={16} aria-hidden />}
              items={[
                { key: 'file', icon: <Paperclip size={14} />, label: 'Document or file…', onSelect: attachFiles },
                { key: 'image', icon: <ImageIcon size={14} />, label: 'Image…', onSelect: () => imageInput.current?.click() },
                { key: 'mention', icon: <span className="text-[13px]">@</span>, label: 'File or chat…', onSelect: startMention },
              ]}
            />
            <PopoverMenu
              placement={placement}
              width={290}
              triggerTitle="Agent acts on your PC; Live watches the screen and acts in real time; Chat only answers"
              triggerClassName={chip}
              trigger={() => (
                <>
                  <mode.icon size={13} aria-hidden /> {mode.label}
                </>
              )}
              items={modeItems}
            />
            <ModelPicker placement={placement} />
            <PopoverMenu
              placement={placement}
              width={280}
              header="Project"
              triggerTitle={p.activeProject?.path ?? 'Pick the folder the agent should work in'}
              triggerClassName={chip}
              trigger={() => (
                <>
                  <Folder size={13} aria-hidden /> <span className="max-w-[140px] truncate">{p.activeProject?.name ?? 'No project'}</span>
                </>
              )}
              items={projectItems}
            />
          </div>
          {p.busy && !hasContent ? (
            <button type="button" aria-label="Stop" title="Stop" onClick={p.onStop} className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-[var(--mx-text-primary)] text-[color:var(--mx-on-fill)]">
              <Square size={12} fill="currentColor" aria-hidden />
            </button>
          ) : (
            <button
              type="button"
              aria-label="Send"
              title={p.busy ? 'Send to the running agent (Enter)' : 'Send (Enter)'}
              disabled={!hasContent}
              onClick={send}
              className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent text-[color:var(--mx-on-fill)] disabled:opacity-40"
            >
              <ArrowUp size={16} aria-hidden />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
