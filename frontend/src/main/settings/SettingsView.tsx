// The settings screen: the page list with search, and the chosen page.
import { Search, X } from 'lucide-react';
import { Fragment, lazy, Suspense, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { cx, formatCombo, isModKey } from '../../shortcuts';
import type { AuthUser } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import type { AgentsState } from '../agents/useAgentsState';
import { AboutPage } from './AboutPage';
import { AgentApiPage } from './AgentApiPage';
import { AgentSafetyPage } from './AgentSafetyPage';
import { AppearancePage } from './AppearancePage';
import { AccountAvatar } from './blocks';
import { AccountSection, ZuvavezSection } from './GeneralPage';
import { McpServersPage } from './McpServersPage';
import { MemoryPage } from './MemoryPage';
import { MyModelPage } from './MyModelPage';
import { groupPages, pageById, rememberPage, searchPages, settingsPages, storedPage, type SettingsPageId } from './pages';
import { ShortcutsPage } from './ShortcutsPage';
import { SkillsPage } from './SkillsPage';

// The link card lives in the agents view's bundle.
const LinkCard = lazy(() => import('../agents/LinkCard').then((m) => ({ default: m.LinkCard })));

export interface SettingsViewProps {
  user: AuthUser | null | undefined;
  agents: AgentsState;
  onClose: () => void;
  onSignedOut: () => void;
}

export function SettingsPageBody({
  page,
  user,
  agents,
  onSignedOut,
}: {
  page: SettingsPageId;
  user: AuthUser | null | undefined;
  agents: AgentsState;
  onSignedOut: () => void;
}) {
  switch (page) {
    case 'general':
      return (
        <div className="flex flex-col gap-8">
          <AccountSection user={user} onSignedOut={onSignedOut} />
          <ZuvavezSection />
        </div>
      );
    case 'appearance':
      return <AppearancePage />;
    case 'shortcuts':
      return <ShortcutsPage />;
    case 'models':
      return <MyModelPage />;
    case 'agent':
      return <AgentSafetyPage />;
    case 'memory':
      return <MemoryPage />;
    case 'skills':
      return <SkillsPage />;
    case 'mcp':
      return <McpServersPage />;
    case 'browser': {
      const held = agents.info?.port_held_by_other_user;
      return (
        <Suspense fallback={null}>
          {held != null && (
            <p className="mb-3 text-[12px] text-danger" data-testid="port-held">
              Port {held} is held by a program of another user of this computer: a browser extension that tries it first may be
              talking to that program instead of Nolari Zuvavez.
            </p>
          )}
          <LinkCard agents={agents} />
        </Suspense>
      );
    }
    case 'api':
      return <AgentApiPage />;
    case 'about':
      return <AboutPage />;
  }
}

export function SettingsView({ user, agents, onClose, onSignedOut }: SettingsViewProps) {
  const [page, setPage] = useState<SettingsPageId>(storedPage);
  const [query, setQuery] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const matches = useMemo(() => searchPages(query), [query]);
  const groups = useMemo(() => groupPages(matches), [matches]);
  const current = pageById(page);

  const choose = (id: SettingsPageId) => {
    setPage(id);
    rememberPage(id);
    contentRef.current?.scrollTo?.({ top: 0 });
    if (contentRef.current) contentRef.current.scrollTop = 0;
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isModKey(e) && !e.shiftKey && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setQuery('');
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (matches[0]) choose(matches[0].id);
    }
  };

  const onContentKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Escape') return;
    const target = e.target as HTMLElement;
    if (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA') return;
    e.preventDefault();
    onClose();
  };

  return (
    <div className="@container flex h-full min-h-0 w-full bg-primary">
      <nav
        aria-label="Settings pages"
        className="hidden w-[232px] shrink-0 flex-col gap-3 border-r border-default bg-secondary px-3 py-3 @min-[42rem]:flex"
      >
        <button
          type="button"
          title="Account"
          onClick={() => choose('general')}
          className="flex items-center gap-2.5 rounded-lg px-2 py-1.5 text-left hover:bg-hover"
        >
          <AccountAvatar user={user} size={30} />
          <span className="min-w-0">
            <span className="block truncate text-[12.5px] font-medium text-primary">{user?.name || user?.email || 'Guest'}</span>
            <span className="block truncate text-[11.5px] text-muted">{user?.email || 'Not signed in'}</span>
          </span>
        </button>
        <div className="flex h-8 items-center gap-2 rounded-lg border border-default bg-primary px-2.5 focus-within:border-focus">
          <Search size={14} className="shrink-0 text-muted" />
          <input
            ref={searchRef}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onSearchKey}
            placeholder="Search settings"
            aria-label="Search settings"
            className="min-w-0 flex-1 bg-transparent text-[12.5px] text-primary placeholder:text-muted focus:outline-none"
          />
          {query === '' && <span className="shrink-0 text-[11px] text-muted">{formatCombo('Mod+F')}</span>}
        </div>
        <div className="flex min-h-0 flex-1 flex-col overflow-y-auto scrollbar-thin">
          {groups.length === 0 && (
            <p className="px-2 py-2 text-[12px] text-muted">No settings match “{query}”.</p>
          )}
          {groups.map((g, i) => (
            <Fragment key={g.group || 'ungrouped'}>
              {i > 0 && <hr data-divider className="my-2 border-soft" />}
              <div className="flex flex-col gap-0.5" data-group={g.group}>
                {g.group && <div className="px-2 pb-0.5 pt-1 text-[11px] font-semibold text-muted">{g.group}</div>}
                {g.pages.map((p) => {
                  const Icon = p.icon;
                  const active = p.id === page;
                  return (
                    <button
                      key={p.id}
                      type="button"
                      aria-current={active ? 'page' : undefined}
                      onClick={() => choose(p.id)}
                      className={cx(
                        'flex h-8 items-center gap-2.5 rounded-lg px-2 text-left text-[12.5px] transition-colors',
                        active ? 'bg-accent-soft font-medium text-primary' : 'text-secondary hover:bg-hover hover:text-primary',
                      )}
                    >
                      <Icon size={15} className={active ? 'text-accent' : undefined} />
                      {p.label}
                    </button>
                  );
                })}
              </div>
            </Fragment>
          ))}
        </div>
      </nav>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex h-12 shrink-0 items-center justify-between border-b border-soft px-4">
          <select
            aria-label="Settings page"
            value={page}
            onChange={(e) => choose(e.target.value as SettingsPageId)}
            className="h-8 rounded-lg border border-default bg-secondary px-2 text-[12.5px] text-primary @min-[42rem]:hidden"
          >
            {settingsPages.map((p) => (
              <option key={p.id} value={p.id}>
                {p.group ? `${p.group} · ${p.label}` : p.label}
              </option>
            ))}
          </select>
          <span className="hidden text-[12.5px] text-muted @min-[42rem]:inline">Settings</span>
          <IconButton title="Close settings (Esc)" onClick={onClose}>
            <X size={16} />
          </IconButton>
        </div>
        <div ref={contentRef} onKeyDown={onContentKey} className="min-h-0 flex-1 overflow-y-auto scrollbar-thin">
          <div className="mx-auto flex max-w-[720px] flex-col gap-8 px-6 py-6">
            <header className="flex flex-col gap-1">
              <h1 className="text-[20px] font-semibold text-primary">{current.label}</h1>
              <p className="text-[12.5px] text-muted">{current.blurb}</p>
            </header>
            <SettingsPageBody key={page} page={page} user={user} agents={agents} onSignedOut={onSignedOut} />
          </div>
        </div>
      </div>
    </div>
  );
}
