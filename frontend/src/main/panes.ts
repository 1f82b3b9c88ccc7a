// Which panes of the main window are open, and how they pull on each other.
import { isModKey } from '../shortcuts';

export interface Panes {
  sidebarOpen: boolean;
  dockOpen: boolean;
  chatHidden: boolean;
  // The dock closed the sidebar to make room: closing the dock gives it back.
  sidebarLent: boolean;
}

export const START_PANES: Panes = { sidebarOpen: true, dockOpen: false, chatHidden: false, sidebarLent: false };

export type PaneAction =
  | { type: 'sidebar'; open?: boolean }
  | { type: 'dock'; open?: boolean; width: number }
  | { type: 'chat'; hidden?: boolean; width: number }
  | { type: 'follow'; panes: Panes };

// Opening the dock in a narrow window makes room by closing the sidebar.
function openDock(p: Panes, width: number): Panes {
  if (p.dockOpen) return p;
  const lend = width < 1280 && p.sidebarOpen;
  return { ...p, dockOpen: true, sidebarOpen: lend ? false : p.sidebarOpen, sidebarLent: lend };
}

export function panesReducer(p: Panes, a: PaneAction): Panes {
  switch (a.type) {
    case 'sidebar':
      return { ...p, sidebarOpen: a.open ?? !p.sidebarOpen, sidebarLent: false };
    case 'dock': {
      const open = a.open ?? !p.dockOpen;
      if (open) return openDock(p, a.width);
      // The chat always comes back with the dock gone, and so does a sidebar the dock took.
      return { ...p, dockOpen: false, chatHidden: false, sidebarOpen: p.sidebarOpen || p.sidebarLent, sidebarLent: false };
    }
    case 'chat': {
      const hidden = a.hidden ?? !p.chatHidden;
      // Hiding the chat makes room for the dock, so it opens the dock too.
      return hidden ? { ...openDock(p, a.width), chatHidden: true } : { ...p, chatHidden: false };
    }
    case 'follow':
      return a.panes;
  }
}

export const PANE_IDS = { sidebar: 'sidebar', chat: 'main-content', dock: 'right-dock' } as const;

// What the panes are after the user moved a divider, so that the toggles
// show what is on screen; null when nothing would be left to show (the chat
// gone without the dock), which the layout must undo.
export function panesOnScreen(p: Panes, layout: Record<string, number>): Panes | null {
  const open = (id: string) => (layout[id] ?? 0) > 0;
  const sidebarOpen = open(PANE_IDS.sidebar);
  // A sidebar the user dragged is theirs again.
  const sidebarLent = p.sidebarLent && sidebarOpen === p.sidebarOpen;
  const seen: Panes = { sidebarOpen, dockOpen: open(PANE_IDS.dock), chatHidden: !open(PANE_IDS.chat), sidebarLent };
  if (seen.chatHidden && !seen.dockOpen) return null;
  const same = seen.sidebarOpen === p.sidebarOpen && seen.dockOpen === p.dockOpen && seen.chatHidden === p.chatHidden && seen.sidebarLent === p.sidebarLent;
  return same ? p : seen;
}

export function dockSizeFor(width: number): string {
  return width < 1100 ? '55%' : '42%';
}

export type ShellKey = 'chat' | 'sidebar' | 'dock';

export function shellKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): ShellKey | null {
  if (!isModKey(e) || e.shiftKey || e.altKey) return null;
  switch (e.key.toLowerCase()) {
    case '\\':
      return 'chat';
    case 'b':
      return 'sidebar';
    case 'j':
      return 'dock';
    default:
      return null;
  }
}

export type MainView = 'chat' | 'meeting' | 'model' | 'agents' | 'settings';

export const VIEW_TITLES: Record<Exclude<MainView, 'chat'>, string> = {
  meeting: 'Nolari Navari',
  model: 'My AI',
  agents: 'Agents',
  settings: 'Settings',
};
