// The main window: its frame, title bar, three panes and centre view.
import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { Group, Panel, Separator, useGroupRef, usePanelRef, type Layout as PaneLayout, type LayoutChangedMeta, type PanelImperativeHandle, type PanelSize } from 'react-resizable-panels';
import {
  currentWindow,
  getAiActive,
  newId,
  onAiState,
  onMeetingHotkey,
  onOpenConversation,
  onOpenMeetingView,
  newConversation,
  toggleAiActive,
  useSubscription,
} from '../shortcuts';
import { ChatView } from './chat/ChatView';
import { openConversationInChat } from './chat/openConversation';
import type { ComposerAttachment } from './chat/types';
import { useChatSessions } from './chat/useChatSessions';
import { Sidebar } from './sidebar/Sidebar';
import { useProjects } from './sidebar/useProjects';
import { useThreads } from './sidebar/useThreads';
import { displayTitle } from './sidebar/history';
import { SignInScreen } from './auth/SignInScreen';
import { useAuth } from './auth/useAuth';
import { PANE_IDS, PANE_MIN_PX, paneLayout, panesOnScreen, panesReducer, shellKey, SIDEBAR_MAX_PX, START_PANES, VIEW_TITLES, type MainView } from './panes';
import { useDividerGuard } from './paneDividers';
import { SettingsView } from './settings/SettingsView';
import { useAgentsState } from './agents/useAgentsState';
import { useMeeting } from '../useMeeting';
import { TitleBar } from './TitleBar';
import { updateStore } from './update/updateStore';
import { UpdateToast } from './update/UpdateViews';
import { PanelBoundary } from '../shell/ErrorBoundary';
import { clearDrafts } from '../shell/drafts';

// The dock is its own bundle, fetched the first time it opens.
const RightDock = lazy(() => import('../RightDock/RightDock'));
const AgentsView = lazy(() => import('./agents/AgentsView').then((m) => ({ default: m.AgentsView })));
const ModelView = lazy(() => import('./model/ModelView').then((m) => ({ default: m.ModelView })));
const MeetingView = lazy(() => import('../MeetingView/MeetingView'));

function windowWidth(): number {
  return window.innerWidth;
}

function showAndFocus() {
  try {
    currentWindow
      .show()
      .then(() => currentWindow.setFocus())
      .catch(() => {});
  } catch {
    // Outside the app there is no window to show.
  }
}

export function MainApp() {
  const auth = useAuth();
  const signedIn = auth.status === 'signed-in';
  const [view, setView] = useState<MainView>('chat');
  const [panes, dispatch] = useReducer(panesReducer, START_PANES);
  const [aiActive, setAiActive] = useState(false);
  // Only the meeting view draws the levels.
  const meeting = useMeeting({ levels: view === 'meeting' });
  const agents = useAgentsState();
  const threads = useThreads();
  const projects = useProjects();
  const chat = useChatSessions(threads.refresh, projects.activeProject?.path ?? null);
  const [injected, setInjected] = useState<ComposerAttachment[] | null>(null);
  const panesRef = useRef(panes);
  panesRef.current = panes;
  const meetingRef = useRef(meeting);
  meetingRef.current = meeting;

  useEffect(() => updateStore.startUpdateScheduler(), []);

  useEffect(() => {
    if (!signedIn) return;
    let alive = true;
    getAiActive().then(
      (on) => {
        if (alive) setAiActive(on === true);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [signedIn]);

  // What one user typed is not left in the fields for the next.
  useEffect(() => {
    if (!signedIn) clearDrafts();
  }, [signedIn]);

  useEffect(() => {
    if (signedIn) void threads.refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn]);

  const openThread = useCallback(
    async (id: string) => {
      await openConversationInChat(id, chat, (bound) => {
        threads.setActiveId(bound);
        setView('chat');
      });
    },
    [chat, threads],
  );
  const openThreadRef = useRef(openThread);
  openThreadRef.current = openThread;
  useSubscription<string>(onOpenConversation, (id) => {
    void threads.refresh();
    void openThreadRef.current(id).then(() =>
      requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>('textarea')?.focus()),
    );
  });

  const newChat = useCallback(() => {
    newConversation().then(
      () => {
        chat.clear();
        threads.setActiveId(null);
        setView('chat');
      },
      () => {},
    );
  }, [chat, threads]);

  const deleteThread = useCallback(
    (id: string) => {
      const wasActive = threads.activeId === id;
      void threads.remove(id);
      if (wasActive) newChat();
    },
    [threads, newChat],
  );

  const chatActiveId = view === 'chat' ? (chat.currentConversationId ?? threads.activeId) : null;
  const toView = (v: MainView) => setView((cur) => (cur === v ? 'chat' : v));

  useSubscription<boolean>(onAiState, (on) => setAiActive(on === true), signedIn);
  useSubscription<void>(
    onMeetingHotkey,
    () => {
      setView('meeting');
      if (meetingRef.current.status.live) void meetingRef.current.assist('suggest');
    },
    signedIn,
  );
  useSubscription<void>(onOpenMeetingView, () => setView('meeting'), signedIn);

  useEffect(() => {
    const openSettings = () => setView('settings');
    const openDock = () => dispatch({ type: 'dock', open: true, width: windowWidth() });
    const onKey = (e: KeyboardEvent) => {
      const key = shellKey(e);
      if (!key) return;
      e.preventDefault();
      dispatch({ type: key, width: windowWidth() });
    };
    window.addEventListener('nolari-open-settings', openSettings);
    window.addEventListener('trovik:open-dock', openDock);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('nolari-open-settings', openSettings);
      window.removeEventListener('trovik:open-dock', openDock);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  // Agents that wait for the user bring the window and the agents view forward.
  const lastWaiting = useRef(agents.waitingCount);
  useEffect(() => {
    if (agents.waitingCount > lastWaiting.current) {
      setView('agents');
      showAndFocus();
    }
    lastWaiting.current = agents.waitingCount;
  }, [agents.waitingCount]);

  const activeThread = threads.threads.find((t) => t.id === chatActiveId);
  const title =
    view === 'chat' ? (activeThread ? displayTitle(activeThread) : chat.messages.length > 0 ? 'New chat' : null) : VIEW_TITLES[view];

  return (
    <div className="app-frame flex h-full flex-col text-primary">
      <TitleBar
        signedIn={signedIn}
        aiActive={aiActive}
        title={signedIn ? title : null}
        panes={panes}
        onToggleSidebar={() => dispatch({ type: 'sidebar' })}
        onToggleChat={() => dispatch({ type: 'chat', width: windowWidth() })}
        onToggleDock={() => dispatch({ type: 'dock', width: windowWidth() })}
      />
      {signedIn ? (
        <Layout
          panes={panes}
          panesRef={panesRef}
          dispatch={dispatch}
          dock={
            <RightDock
              root={projects.root}
              projectName={projects.activeProject?.name ?? null}
              onAddProject={() => void projects.addFolder()}
              projects={projects.projects}
              activeProjectPath={projects.activeProject?.path ?? null}
              onSelectProject={projects.selectProject}
              onClose={() => dispatch({ type: 'dock', open: false, width: windowWidth() })}
              onAskAboutFile={(path, name) => {
                setInjected([{ id: newId(), kind: 'file', path, name }]);
                setView('chat');
              }}
              onAskAboutText={(text, title) => {
                setInjected([{ id: newId(), kind: 'snippet', text, title }]);
                setView('chat');
              }}
              chatHidden={panes.chatHidden}
              onToggleChat={() => dispatch({ type: 'chat', width: windowWidth() })}
              agentBusy={chat.isLoading || chat.backgroundSessions.some((s) => s.running)}
              onRoomWanted={(wanted) => dispatch({ type: 'room', wanted, width: windowWidth() })}
            />
          }
          sidebar={
            <Sidebar
              user={auth.user}
              threads={threads.threads}
              activeId={chatActiveId}
              runningConversationIds={chat.runningConversationIds}
              backgroundSessions={chat.backgroundSessions}
              projects={projects.projects}
              activeProjectPath={projects.activeProject?.path ?? null}
              aiActive={aiActive}
              meetingActive={view === 'meeting'}
              meetingLive={meeting.status.live}
              modelActive={view === 'model'}
              agentsActive={view === 'agents'}
              agentsWaiting={agents.waitingCount}
              agentsBusy={agents.openCount}
              browserLinked={(agents.info?.connected ?? false)}
              ideDockOpen={panes.dockOpen}
              settingsActive={view === 'settings'}
              onNewChat={newChat}
              onOpenThread={(id) => void openThread(id)}
              onDeleteThread={deleteThread}
              onOpenSession={(key) => {
                chat.openSession(key);
                threads.setActiveId(chat.backgroundSessions.find((s) => s.key === key)?.conversationId ?? null);
                setView('chat');
              }}
              onOpenSettings={() => toView('settings')}
              onOpenMeeting={() => toView('meeting')}
              onOpenModel={() => toView('model')}
              onOpenAgents={() => toView('agents')}
              onToggleIdeDock={() => dispatch({ type: 'dock', width: windowWidth() })}
              onToggleHoverMode={() => {
                toggleAiActive().then((on) => typeof on === 'boolean' && setAiActive(on), () => {});
              }}
              onAddProject={() => void projects.addFolder()}
              onSelectProject={projects.selectProject}
              onRemoveProject={projects.removeProject}
              onCollapse={() => dispatch({ type: 'sidebar', open: false })}
            />
          }
        >
          {view === 'settings' ? (
            <SettingsView user={auth.user} agents={agents} onClose={() => setView('chat')} onSignedOut={auth.retry} />
          ) : view === 'chat' ? (
            <ChatView
              chat={chat}
              aiActive={aiActive}
              workspaceRoot={projects.root}
              conversations={threads.threads}
              projects={projects.projects}
              activeProject={projects.activeProject}
              onSelectProject={projects.selectProject}
              onAddProject={() => void projects.addFolder()}
              onOpenMeeting={() => setView('meeting')}
              browserLinked={(agents.info?.connected ?? false)}
              injected={injected}
              onInjectedConsumed={() => setInjected(null)}
            />
          ) : view === 'meeting' ? (
            <PanelBoundary key="meeting" name="meeting view">
              <Suspense fallback={<div data-slot="view-meeting" className="brand-wash h-full w-full" />}>
                <MeetingView meeting={meeting} onClose={() => setView('chat')} />
              </Suspense>
            </PanelBoundary>
          ) : view === 'agents' ? (
            <PanelBoundary key="agents" name="agents view">
              <Suspense fallback={null}>
                <AgentsView agents={agents} onClose={() => setView('chat')} />
              </Suspense>
            </PanelBoundary>
          ) : view === 'model' ? (
            <PanelBoundary key="model" name="model view">
              <Suspense fallback={null}>
                <ModelView onClose={() => setView('chat')} onOpenSettings={() => setView('settings')} />
              </Suspense>
            </PanelBoundary>
          ) : (
            // The other views are mounted here by their own modules.
            <div data-slot={`view-${view}`} className="brand-wash h-full w-full" />
          )}
        </Layout>
      ) : (
        <SignInScreen status={auth.status} error={auth.error} onRetry={auth.retry} onSignedIn={auth.onSignedIn} />
      )}
      <UpdateToast />
    </div>
  );
}

interface LayoutProps {
  panes: typeof START_PANES;
  panesRef: React.RefObject<typeof START_PANES>;
  dispatch: React.Dispatch<Parameters<typeof panesReducer>[1]>;
  children: React.ReactNode;
  sidebar: React.ReactNode;
  dock: React.ReactNode;
}

// A pane the layout has not registered yet is simply left as it is.
function onPanel(ref: React.RefObject<PanelImperativeHandle | null>, act: (p: PanelImperativeHandle) => void) {
  const p = ref.current;
  if (!p) return;
  try {
    act(p);
  } catch {
    // The group is not mounted (yet); its default sizes stand.
  }
}

// The three panes follow the shell's state, and the user's dragging feeds back.
function Layout({ panes, panesRef, dispatch, children, sidebar: sidebarContent, dock: dockContent }: LayoutProps) {
  const group = useGroupRef();
  const centre = usePanelRef();
  const [dockMounted, setDockMounted] = useState(false);

  // One layout for all three panes, set at once: a pane sized one at a time
  // against a neighbour that is about to close can be left half open.
  useEffect(() => {
    if (panes.dockOpen) setDockMounted(true);
    const g = group.current;
    if (!g) return;
    try {
      const now = g.getLayout();
      const next = paneLayout(panes, now, windowWidth());
      if (Object.keys(next).some((id) => Math.abs((now[id] ?? 0) - next[id]) > 0.1)) g.setLayout(next);
    } catch {
      // The group is not mounted (yet); its default sizes stand.
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [panes.sidebarOpen, panes.dockOpen, panes.chatHidden, group]);

  const onSidebarResize = useCallback(
    (size: PanelSize) => {
      if (size.asPercentage === 0 && panesRef.current?.sidebarOpen) dispatch({ type: 'sidebar', open: false });
    },
    [dispatch, panesRef],
  );
  const onDockResize = useCallback(
    (size: PanelSize) => {
      if (size.asPercentage === 0 && panesRef.current?.dockOpen) dispatch({ type: 'dock', open: false, width: windowWidth() });
    },
    [dispatch, panesRef],
  );
  const onCentreResize = useCallback(
    (size: PanelSize) => {
      const p = panesRef.current;
      if (!p?.dockOpen) return;
      const hidden = size.asPercentage === 0;
      if (hidden !== p.chatHidden) dispatch({ type: 'chat', hidden, width: windowWidth() });
    },
    [dispatch, panesRef],
  );

  // The toggles follow what the user's dragging or keys left on screen.
  const follow = useCallback(
    (layout: PaneLayout) => {
      const p = panesRef.current;
      if (!p) return;
      const seen = panesOnScreen(p, layout);
      if (seen === null) onPanel(centre, (c) => c.expand());
      else if (seen !== p) dispatch({ type: 'follow', panes: seen });
    },
    [centre, dispatch, panesRef],
  );
  const dividers = useDividerGuard(group, follow);
  const onLayoutChanged = useCallback(
    (_layout: PaneLayout, meta: LayoutChangedMeta) => {
      const now = group.current?.getLayout();
      if (meta.isUserInteraction && now && !dividers.keyInFlight.current) follow(now);
    },
    [dividers.keyInFlight, follow, group],
  );

  return (
    <Group orientation="horizontal" className="min-h-0 flex-1" groupRef={group} onLayoutChanged={onLayoutChanged} {...dividers.handlers}>
      <Panel
        id={PANE_IDS.sidebar}
        defaultSize="20%"
        minSize={PANE_MIN_PX.sidebar}
        maxSize={SIDEBAR_MAX_PX}
        collapsible
        collapsedSize="0%"
        onResize={onSidebarResize}
      >
        <aside data-slot="sidebar" className="h-full bg-secondary">
          {sidebarContent}
        </aside>
      </Panel>
      <Separator className="resize-handle w-px" />
      <Panel id={PANE_IDS.chat} panelRef={centre} minSize={PANE_MIN_PX.chat} collapsible collapsedSize="0%" onResize={onCentreResize}>
        <div className="h-full min-w-0 bg-primary">{children}</div>
      </Panel>
      <Separator id="dock-divider" className="resize-handle w-px" />
      <Panel
        id={PANE_IDS.dock}
        defaultSize="0%"
        minSize={PANE_MIN_PX.dock}
        maxSize="100%"
        collapsible
        collapsedSize="0%"
        onResize={onDockResize}
      >
        {dockMounted && (
          <div data-slot="right-dock" className="h-full bg-secondary">
            <PanelBoundary name="dock">
              <Suspense fallback={null}>{dockContent}</Suspense>
            </PanelBoundary>
          </div>
        )}
      </Panel>
    </Group>
  );
}
