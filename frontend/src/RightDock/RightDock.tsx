// The workspace dock: header, project menu and the three panes, each mounted
// once and only hidden while another tab is shown.
import { FolderOpen, Folder, Home, MessageSquare, PanelRightClose, PanelLeftClose } from 'lucide-react';
import { useEffect, useState } from 'react';
import { cx, formatCombo } from '../shortcuts';
import { IconButton } from '../ui/controls';
import { PopoverMenu, type PopoverItem } from '../ui/PopoverMenu';
import { OPEN_DOCK_EVENT } from '../ui/markdown/dockChannel';
import { EditorArea } from './editor/EditorArea';
import { TerminalPanel } from './terminal/TerminalPanel';
import { ChangesPanel } from './changes/ChangesPanel';
import { ProjectPicker } from './ProjectPicker';
import { Centred } from './shared/pieces';
import { DockRoom, useRoomForPanes } from './shared/dockRoom';
import './dock.css';

export type DockTab = 'editor' | 'terminal' | 'changes';

export interface RightDockProps {
  root: string | null;
  projectName: string | null;
  onAddProject: () => void;
  projects: { name: string; path: string }[];
  activeProjectPath: string | null;
  onSelectProject: (path: string | null) => void;
  onClose: () => void;
  onAskAboutFile: (path: string, name: string) => void;
  onAskAboutText: (text: string, label: string) => void;
  chatHidden: boolean;
  onToggleChat: () => void;
  agentBusy: boolean;
  // Whether a pane needs more width than the dock has.
  onRoomWanted?: (wanted: boolean) => void;
}

const TABS: { id: DockTab; label: string }[] = [
  { id: 'editor', label: 'Files' },
  { id: 'terminal', label: 'Terminal' },
  { id: 'changes', label: 'Changes' },
];

export function RightDock(props: RightDockProps) {
  const { root, projects, activeProjectPath } = props;
  const [tab, setTab] = useState<DockTab>('editor');
  const [browsingHome, setBrowsingHome] = useState(false);
  const showPicker = !activeProjectPath && !browsingHome;
  const askForRoom = useRoomForPanes(props.onRoomWanted);

  useEffect(() => {
    const onOpen = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      if (detail === 'editor' || detail === 'terminal') setTab(detail);
    };
    window.addEventListener(OPEN_DOCK_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_DOCK_EVENT, onOpen);
  }, []);

  const chatKeys = formatCombo('Mod+\\');
  const items: PopoverItem[] = [
    ...projects.map((p) => ({
      key: `p:${p.path}`,
      label: p.name,
      description: p.path,
      icon: <Folder size={14} aria-hidden />,
      checked: p.path === activeProjectPath,
      onSelect: () => props.onSelectProject(p.path),
    })),
    { key: 'open', label: 'Open folder…', icon: <FolderOpen size={14} aria-hidden />, divider: projects.length > 0, onSelect: props.onAddProject },
    {
      key: 'home',
      label: 'Home folder',
      icon: <Home size={14} aria-hidden />,
      checked: !activeProjectPath && browsingHome,
      onSelect: () => {
        setBrowsingHome(true);
        props.onSelectProject(null);
      },
    },
  ];
  const triggerLabel = props.projectName ?? (showPicker ? 'Choose a project' : 'Home folder');

  return (
    <DockRoom.Provider value={askForRoom}>
      <div className="right-dock flex h-full min-w-0 flex-col bg-secondary text-primary" data-testid="workspace-dock">
        <header className="flex h-10 shrink-0 items-center gap-2 border-b border-default px-2">
          {props.chatHidden ? (
            <button type="button" className="dock-button relative" title={`Show the chat (${chatKeys})`} onClick={props.onToggleChat}>
              <MessageSquare size={13} aria-hidden />
              Chat
              {props.agentBusy && (
                <span className="animate-pulse rounded-full bg-accent px-1.5 text-[10px] font-semibold text-[var(--mx-bg-primary)]">Agent working</span>
              )}
            </button>
          ) : (
            <IconButton title={`Hide the chat — give the editor the full width (${chatKeys})`} onClick={props.onToggleChat}>
              <PanelLeftClose size={15} aria-hidden />
            </IconButton>
          )}
          <div role="tablist" className="flex rounded-lg bg-tertiary p-0.5">
            {TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={tab === t.id}
                onClick={() => setTab(t.id)}
                className={cx('rounded-md px-3 py-1 text-[12.5px]', tab === t.id ? 'bg-primary text-primary shadow' : 'text-secondary hover:text-primary')}
              >
                {t.label}
              </button>
            ))}
          </div>
          <div className="ml-auto flex min-w-0 items-center gap-1">
            <PopoverMenu
              header="Projects"
              width={280}
              align="end"
              items={items}
              triggerTitle={root ?? 'Choose a project'}
              triggerClassName="flex min-w-0 max-w-[220px] items-center gap-1.5 rounded-md px-2 py-1 text-[12.5px] text-secondary hover:bg-hover hover:text-primary"
              trigger={() => (
                <>
                  <FolderOpen size={14} aria-hidden className="shrink-0" />
                  <span className="truncate" data-testid="project-trigger">
                    {triggerLabel}
                  </span>
                </>
              )}
            />
            <IconButton title="Close panel" onClick={props.onClose}>
              <PanelRightClose size={15} aria-hidden />
            </IconButton>
          </div>
        </header>
        <div className="relative min-h-0 flex-1">
          {root === null ? (
            <Centred>Loading workspace…</Centred>
          ) : (
            <>
              <section className="absolute inset-0" hidden={tab !== 'editor'} data-pane="editor">
                {showPicker ? (
                  <ProjectPicker projects={projects} onAddProject={props.onAddProject} onSelectProject={props.onSelectProject} onBrowseHome={() => setBrowsingHome(true)} />
                ) : (
                  <EditorArea root={root} visible={tab === 'editor'} onAskAboutFile={props.onAskAboutFile} />
                )}
              </section>
              <section className="absolute inset-0" hidden={tab !== 'terminal'} data-pane="terminal">
                <TerminalPanel cwd={root} visible={tab === 'terminal'} onAskAI={props.onAskAboutText} />
              </section>
              <section className="absolute inset-0" hidden={tab !== 'changes'} data-pane="changes">
                <ChangesPanel root={root} visible={tab === 'changes'} />
              </section>
            </>
          )}
        </div>
      </div>
    </DockRoom.Provider>
  );
}

export default RightDock;
