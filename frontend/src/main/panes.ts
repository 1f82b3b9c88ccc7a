// Which panes of the main window are open, and how they pull on each other.
import { isModKey } from '../shortcuts';

export interface Panes {
  sidebarOpen: boolean;
  dockOpen: boolean;
  chatHidden: boolean;
  // The dock closed the sidebar to make room: closing the dock gives it back.
  sidebarLent: boolean;
  // A pane of the dock cannot show its content at the dock's width (the
  // writing panel beside the editor); it holds while the dock is closed.
  roomWanted: boolean;
  // The chat was hidden for that room: it comes back once no pane wants it.
  chatLent: boolean;
}

export const START_PANES: Panes = { sidebarOpen: true, dockOpen: false, chatHidden: false, sidebarLent: false, roomWanted: false, chatLent: false };

export type PaneAction =
  | { type: 'sidebar'; open?: boolean }
  | { type: 'dock'; open?: boolean; width: number }
  | { type: 'chat'; hidden?: boolean; width: number }
  | { type: 'room'; wanted: boolean; width: number }
  | { type: 'follow'; panes: Panes };

// In a narrow window the sidebar makes room for the dock.
function lendSidebar(p: Panes, width: number): Panes {
  const lend = width < 1280 && p.sidebarOpen;
  return lend ? { ...p, sidebarOpen: false, sidebarLent: true } : p;
}

// A dock pane that wants room gets the chat's width too.
function lendChat(p: Panes): Panes {
  return p.chatHidden ? p : { ...p, chatHidden: true, chatLent: true };
}

// The same rule whatever opens the dock: the sidebar, then the chat, give way.
function openDock(p: Panes, width: number): Panes {
  if (p.dockOpen) return p;
  const opened = lendSidebar({ ...p, dockOpen: true, sidebarLent: false }, width);
  return opened.roomWanted ? lendChat(opened) : opened;
}

export function panesReducer(p: Panes, a: PaneAction): Panes {
  switch (a.type) {
    case 'sidebar':
      return { ...p, sidebarOpen: a.open ?? !p.sidebarOpen, sidebarLent: false };
    case 'dock': {
      const open = a.open ?? !p.dockOpen;
      if (open) return openDock(p, a.width);
      // The chat always comes back with the dock gone, and so does a sidebar the dock took.
      return { ...p, dockOpen: false, chatHidden: false, chatLent: false, sidebarOpen: p.sidebarOpen || p.sidebarLent, sidebarLent: false };
    }
    case 'chat': {
      const hidden = a.hidden ?? !p.chatHidden;
      // Hiding the chat makes room for the dock, so it opens the dock too;
      // either way the chat is the user's again.
      return hidden ? { ...openDock(p, a.width), chatHidden: true, chatLent: false } : { ...p, chatHidden: false, chatLent: false };
    }
    case 'room': {
      if (a.wanted === p.roomWanted) return p;
      const next = { ...p, roomWanted: a.wanted };
      if (a.wanted) return next.dockOpen ? lendChat(lendSidebar(next, a.width)) : next;
      return next.chatLent ? { ...next, chatHidden: false, chatLent: false } : next;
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
  const chatHidden = !open(PANE_IDS.chat);
  // A sidebar or chat the user dragged is theirs again.
  const sidebarLent = p.sidebarLent && sidebarOpen === p.sidebarOpen;
  const chatLent = p.chatLent && chatHidden === p.chatHidden;
  const seen: Panes = { ...p, sidebarOpen, dockOpen: open(PANE_IDS.dock), chatHidden, sidebarLent, chatLent };
  if (seen.chatHidden && !seen.dockOpen) return null;
  const same =
    seen.sidebarOpen === p.sidebarOpen && seen.dockOpen === p.dockOpen && seen.chatHidden === p.chatHidden && seen.sidebarLent === p.sidebarLent && seen.chatLent === p.chatLent;
  return same ? p : seen;
}

// The dock's share of the window when it opens, in percent.
export function dockSizeFor(width: number): number {
  return width < 1100 ? 55 : 42;
}

// Sizes in pixels the panes never go below (the library's minimum sizes).
export const PANE_MIN_PX = { sidebar: 200, chat: 340, dock: 320 } as const;
export const SIDEBAR_MAX_PX = 340;

// The whole layout, in percent of a group `width` px wide, that shows the
// panes as `p` has them, from the layout `now` on screen: a pane that stays
// open keeps its size, one that opens takes its start size, and the chat
// takes what is left; a chat that comes back with less than a quarter left
// takes 45 %.
export function paneLayout(p: Panes, now: Record<string, number>, width: number): Record<string, number> {
  const pct = (px: number) => (100 * px) / Math.max(width, 1);
  const was = (id: string) => now[id] ?? 0;
  const sidebar = !p.sidebarOpen ? 0 : was(PANE_IDS.sidebar) > 0 ? was(PANE_IDS.sidebar) : Math.min(Math.max(20, pct(PANE_MIN_PX.sidebar)), pct(SIDEBAR_MAX_PX));
  const rest = 100 - sidebar;
  const layout = (chat: number, dock: number) => ({ [PANE_IDS.sidebar]: sidebar, [PANE_IDS.chat]: chat, [PANE_IDS.dock]: dock });
  if (!p.dockOpen) return layout(rest, 0);
  if (p.chatHidden) return layout(0, rest);
  let dock = was(PANE_IDS.dock) > 0 ? was(PANE_IDS.dock) : dockSizeFor(width);
  if (was(PANE_IDS.chat) === 0 && rest - dock < 25) dock = rest - 45;
  dock = Math.min(Math.max(dock, pct(PANE_MIN_PX.dock)), rest - pct(PANE_MIN_PX.chat));
  return layout(rest - dock, dock);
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
