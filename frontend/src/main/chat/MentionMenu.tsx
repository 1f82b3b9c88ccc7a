// The list an at sign opens: project files, then earlier conversations.
import { FileText, MessageSquare } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { fsSearchFiles, type DirEntry } from '../../shortcuts';
import type { ConversationSummary } from './types';

export type MentionItem = { kind: 'file'; entry: DirEntry } | { kind: 'conversation'; conversation: ConversationSummary };

export const untitled = (c: ConversationSummary) => c.title || 'Untitled conversation';

export function MentionMenu({
  query,
  workspaceRoot,
  conversations,
  onChoose,
  onClose,
}: {
  query: string;
  workspaceRoot: string | null;
  conversations: ConversationSummary[];
  onChoose: (item: MentionItem) => void;
  onClose: () => void;
}) {
  const [files, setFiles] = useState<DirEntry[]>([]);
  const [active, setActive] = useState(0);
  const q = query.trim();

  useEffect(() => {
    let current = true;
    if (!workspaceRoot || !q) {
      setFiles([]);
      return;
    }
    fsSearchFiles(workspaceRoot, q, 12).then(
      (r) => current && setFiles((Array.isArray(r) ? r : []).filter((e) => !e.is_dir)),
      () => current && setFiles([]),
    );
    return () => {
      current = false;
    };
  }, [workspaceRoot, q]);

  const convs = conversations.filter((c) => untitled(c).toLowerCase().includes(q.toLowerCase())).slice(0, 8);
  const items: MentionItem[] = [...files.map((entry) => ({ kind: 'file' as const, entry })), ...convs.map((conversation) => ({ kind: 'conversation' as const, conversation }))];

  useEffect(() => setActive(0), [items.length]);

  const latest = useRef({ items, active, onChoose, onClose });
  latest.current = { items, active, onChoose, onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { items: list, active: at } = latest.current;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setActive(Math.max(0, Math.min(list.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1))));
      } else if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        if (list[at]) latest.current.onChoose(list[at]);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        latest.current.onClose();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const row = (i: number) =>
    `flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left text-[13px] ${i === active ? 'bg-hover' : ''}`;

  return (
    <div role="listbox" aria-label="Mentions" className="absolute bottom-full left-0 z-30 mb-1.5 max-h-64 w-80 overflow-y-auto rounded-xl border border-default bg-elevated p-1 shadow-lg">
      {items.length === 0 && <div className="px-2.5 py-2 text-[12px] text-muted">{q ? 'No matching files or conversations.' : 'Type to search files and conversations…'}</div>}
      {files.length > 0 && <div className="px-2.5 pt-1 text-[11px] font-semibold uppercase text-muted">Files</div>}
      {items.map((item, i) => (
        <div key={item.kind === 'file' ? `f:${item.entry.path}` : `c:${item.conversation.id}`}>
          {item.kind === 'conversation' && i === files.length && <div className="px-2.5 pt-1 text-[11px] font-semibold uppercase text-muted">Conversations</div>}
          <button
            type="button"
            role="option"
            aria-selected={i === active}
            className={row(i)}
            onMouseEnter={() => setActive(i)}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onChoose(item)}
          >
            {item.kind === 'file' ? (
              <>
                <FileText size={13} aria-hidden />
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{item.entry.name}</span>
                  <span className="block truncate text-[11px] text-muted">{item.entry.path}</span>
                </span>
              </>
            ) : (
              <>
                <MessageSquare size={13} aria-hidden />
                <span className="min-w-0 flex-1 truncate">{untitled(item.conversation)}</span>
                <span className="text-[11px] text-muted">{item.conversation.message_count ?? '?'} messages</span>
              </>
            )}
          </button>
        </div>
      ))}
    </div>
  );
}
