// The left pane: new chat, search, views, background chats, projects and the conversation list.
import { Bot, Check, Code2, Folder, FolderOpen, MessageSquarePlus, Mic, Moon, MousePointer2, PanelLeftClose, Plus, Search, Settings, Sparkles, Sun, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { formatDefaultShortcut, isModKey, type AuthUser, type HistoryConversation } from '../../shortcuts';
import { cx } from '../../shortcuts/cx';
import { RoleBot } from '../../ocellaBot';
import type { ChatSession, Project } from '../chat/types';
import { ShortcutKeys, ToggleSwitch } from '../../ui/controls';
import { useTheme } from '../../ui/theme';
import { AccountAvatar } from '../settings/blocks';
import { badgeOf, displayTitle, groupThreads } from './history';

export interface SidebarProps {
  user: AuthUser | null;
  threads: HistoryConversation[];
  activeId: string | null;
  runningConversationIds: string[];
  backgroundSessions: ChatSession[];
  projects: Project[];
  activeProjectPath: string | null;
  aiActive: boolean;
  meetingActive?: boolean;
  meetingLive?: boolean;
  modelActive?: boolean;
  agentsActive?: boolean;
  agentsBusy?: number;
  agentsWaiting?: number;
  browserLinked?: boolean;
  ideDockOpen?: boolean;
  settingsActive?: boolean;
  onNewChat: () => void;
  onOpenThread: (id: string) => void;
  onDeleteThread: (id: string) => void;
  onOpenSession: (key: string) => void;
  onOpenSettings: () => void;
  onOpenMeeting?: () => void;
  onOpenModel?: () => void;
  onOpenAgents?: () => void;
  onToggleIdeDock?: () => void;
  onToggleHoverMode?: () => void;
  onAddProject: () => void;
  onSelectProject: (path: string | null) => void;
  onRemoveProject: (path: string) => void;
  onCollapse?: () => void;
}

function Entry({ icon, label, active, onClick, hint }: { icon: ReactNode; label: string; active?: boolean; onClick?: () => void; hint?: ReactNode }) {
  const onKey = (e: ReactKeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onClick?.();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onClick}
      onKeyDown={onKey}
      aria-current={active ? 'page' : undefined}
      className={cx('flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-[13px]', active ? 'bg-hover text-primary' : 'text-secondary hover:bg-hover')}
    >
      {icon}
      <span className="flex-1 truncate">{label}</span>
      {hint}
    </div>
  );
}

function ThreadRow({ t, active, running, onOpen, onDelete }: { t: HistoryConversation; active: boolean; running: boolean; onOpen: () => void; onDelete: () => void }) {
  const [confirming, setConfirming] = useState(false);
  useEffect(() => {
    if (!confirming) return;
    const timer = setTimeout(() => setConfirming(false), 3000);
    return () => clearTimeout(timer);
  }, [confirming]);
  const badge = badgeOf(t);
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), onOpen())}
      title={t.title ?? ''}
      data-testid="thread-row"
      className={cx('group flex cursor-pointer items-center gap-1.5 rounded-lg px-2 py-1.5 text-[13px]', active ? 'bg-hover text-primary' : 'text-secondary hover:bg-hover')}
    >
      {badge && <span className="rounded bg-accent-soft px-1 text-[10px] text-accent">{badge}</span>}
      <span className="flex-1 truncate">{displayTitle(t)}</span>
      {running && <span title="Working" className="h-1.5 w-1.5 animate-pulse rounded-full bg-accent" />}
      {confirming ? (
        <button
          type="button"
          title="Click again to permanently delete"
          onClick={(e) => {
            e.stopPropagation();
            setConfirming(false);
            onDelete();
          }}
          className="rounded bg-danger-soft px-1.5 text-[11px] text-danger"
        >
          Delete
        </button>
      ) : (
        <button
          type="button"
          aria-label="Delete chat"
          title="Delete chat"
          onClick={(e) => {
            e.stopPropagation();
            setConfirming(true);
          }}
          className="hidden text-muted group-hover:block"
        >
          <Trash2 size={13} />
        </button>
      )}
    </div>
  );
}

export function Sidebar(p: SidebarProps) {
  const { theme, toggleTheme } = useTheme();
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const latest = useRef(p);
  latest.current = p;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isModKey(e) || e.altKey) return;
      const k = e.key.toLowerCase();
      if (k === 'k') {
        e.preventDefault();
        setSearching(true);
        requestAnimationFrame(() => searchRef.current?.focus());
      } else if (k === 'n' && !e.shiftKey) {
        e.preventDefault();
        latest.current.onNewChat();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const closeSearch = () => {
    setQuery('');
    setSearching(false);
  };

  const q = query.trim().toLowerCase();
  const shown = q ? p.threads.filter((t) => displayTitle(t).toLowerCase().includes(q)) : p.threads;
  const agentsHint = p.agentsWaiting ? (
    <span className="rounded-full bg-warning-soft px-1.5 text-[11px] text-warning">{p.agentsWaiting}</span>
  ) : p.agentsBusy ? (
    <span className="flex items-center gap-1 text-[11px] text-accent">
      <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-accent" />
      {p.agentsBusy}
    </span>
  ) : (
    <span
      title={p.browserLinked ? 'Nolari Tessor linked' : 'Nolari Tessor not connected'}
      className={cx('h-1.5 w-1.5 rounded-full', p.browserLinked ? 'bg-success' : 'bg-tertiary')}
    />
  );

  return (
    <nav aria-label="Workspace" className="flex h-full flex-col bg-secondary">
      <div className="flex items-center justify-between px-3 pb-1 pt-3">
        <span className="text-[11px] font-semibold uppercase tracking-wide text-muted">Workspace</span>
        <button type="button" aria-label="Hide sidebar" title="Hide sidebar" onClick={p.onCollapse} className="text-muted">
          <PanelLeftClose size={15} />
        </button>
      </div>
      <div className="flex flex-col gap-0.5 px-2">
        <Entry icon={<MessageSquarePlus size={15} />} label="New chat" onClick={p.onNewChat} hint={<ShortcutKeys combo="Mod+N" />} />
        {searching ? (
          <div className="flex items-center gap-1 rounded-lg bg-primary px-2 py-1">
            <Search size={14} className="text-muted" />
            <input
              ref={searchRef}
              value={query}
              placeholder="Search chats"
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== 'Escape') return;
                e.preventDefault();
                closeSearch();
              }}
              onBlur={() => !query && setSearching(false)}
              className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
            />
            <button type="button" aria-label="Clear search" onMouseDown={(e) => e.preventDefault()} onClick={closeSearch}>
              <X size={13} />
            </button>
          </div>
        ) : (
          <Entry
            icon={<Search size={15} />}
            label="Search"
            hint={<ShortcutKeys combo="Mod+K" />}
            onClick={() => {
              setSearching(true);
              requestAnimationFrame(() => searchRef.current?.focus());
            }}
          />
        )}
        <Entry
          icon={<Mic size={15} />}
          label="Nolari Navari"
          active={p.meetingActive}
          onClick={p.onOpenMeeting}
          hint={p.meetingLive && <span className="flex items-center gap-1 text-[11px] text-danger"><span className="h-1.5 w-1.5 animate-pulse rounded-full bg-danger" />Live</span>}
        />
        <Entry icon={<Sparkles size={15} />} label="My AI" active={p.modelActive} onClick={p.onOpenModel} />
        <Entry icon={<Bot size={15} />} label="Agents" active={p.agentsActive} onClick={p.onOpenAgents} hint={agentsHint} />
        <Entry icon={<Code2 size={15} />} label="Editor" active={p.ideDockOpen} onClick={p.onToggleIdeDock} />
        <Entry
          icon={<MousePointer2 size={15} />}
          label="Nolari Ocella"
          onClick={p.onToggleHoverMode}
          hint={<span onClick={(e) => e.stopPropagation()}><ToggleSwitch on={p.aiActive} onChange={() => p.onToggleHoverMode?.()} label={`Toggle Nolari Ocella (${formatDefaultShortcut('ocella')})`} /></span>}
        />
      </div>
      <div className="mt-2 min-h-0 flex-1 overflow-y-auto px-2">
        {p.backgroundSessions.length > 0 && (
          <section aria-label="In progress">
            <h3 className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase text-muted">In progress</h3>
            {p.backgroundSessions.map((s) => (
              <Entry
                key={s.key}
                icon={<RoleBot size={16} mood={s.running ? 'working' : 'idle'} />}
                label={s.title || 'New chat'}
                onClick={() => p.onOpenSession(s.key)}
                hint={
                  s.needsYou ? (
                    <span className="rounded bg-warning-soft px-1 text-[10px] text-warning">Needs you</span>
                  ) : s.running ? (
                    <span title="Still working - click to watch" className="h-1.5 w-1.5 animate-pulse rounded-full bg-accent" />
                  ) : (
                    <span title="Finished - click to see the result"><Check size={13} className="text-success" /></span>
                  )
                }
              />
            ))}
          </section>
        )}
        <section aria-label="Projects">
          <div className="flex items-center justify-between px-2 pb-1 pt-2">
            <h3 className="text-[11px] font-semibold uppercase text-muted">Projects</h3>
            <button type="button" aria-label="Add a project folder" title="Add a project folder" onClick={p.onAddProject} className="text-muted">
              <Plus size={13} />
            </button>
          </div>
          {p.projects.length === 0 ? (
            <button type="button" onClick={p.onAddProject} className="w-full rounded-lg border border-dashed border-default px-2 py-1.5 text-[12px] text-muted">
              Add a folder you're working on
            </button>
          ) : (
            p.projects.map((pr) => {
              const active = pr.path === p.activeProjectPath;
              return (
                <div key={pr.path} title={pr.path} className="group flex items-center">
                  <div className="flex-1">
                    <Entry
                      icon={active ? <FolderOpen size={14} className="text-accent" /> : <Folder size={14} />}
                      label={pr.name}
                      active={active}
                      onClick={() => p.onSelectProject(active ? null : pr.path)}
                    />
                  </div>
                  <button type="button" aria-label="Remove from list (doesn't delete anything)" title="Remove from list (doesn't delete anything)" onClick={() => p.onRemoveProject(pr.path)} className="hidden px-1 text-muted group-hover:block">
                    <X size={12} />
                  </button>
                </div>
              );
            })
          )}
        </section>
        <section aria-label="Chats" className="pb-2">
          {p.threads.length === 0 ? (
            <>
              <h3 className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase text-muted">Chats</h3>
              <p className="px-2 text-[12px] text-muted">No chats yet.</p>
            </>
          ) : shown.length === 0 ? (
            <p className="px-2 pt-2 text-[12px] text-muted">No chats match “{query.trim()}”.</p>
          ) : (
            groupThreads(shown).map(([group, rows]) => (
              <div key={group}>
                <h3 className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase text-muted">{group}</h3>
                {rows.map((t) => (
                  <ThreadRow
                    key={t.id}
                    t={t}
                    active={t.id === p.activeId}
                    running={p.runningConversationIds.includes(t.id)}
                    onOpen={() => p.onOpenThread(t.id)}
                    onDelete={() => p.onDeleteThread(t.id)}
                  />
                ))}
              </div>
            ))
          )}
        </section>
      </div>
      <div className="flex items-center gap-1 border-t border-default px-2 py-2">
        <button type="button" onClick={p.onOpenSettings} className="flex min-w-0 flex-1 items-center gap-2 rounded-lg px-1.5 py-1 text-[13px] hover:bg-hover">
          <AccountAvatar user={p.user} size={22} />
          <span className="truncate">{p.user?.name || p.user?.email || 'Guest'}</span>
        </button>
        <button type="button" aria-label={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'} title={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'} onClick={toggleTheme} className="rounded p-1 text-muted hover:bg-hover">
          {theme === 'dark' ? <Sun size={14} /> : <Moon size={14} />}
        </button>
        <button type="button" aria-label="Settings" title="Settings" aria-pressed={!!p.settingsActive} onClick={p.onOpenSettings} className={cx('rounded p-1 hover:bg-hover', p.settingsActive ? 'text-accent' : 'text-muted')}>
          <Settings size={14} />
        </button>
      </div>
    </nav>
  );
}
