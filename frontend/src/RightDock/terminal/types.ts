// What the terminal panel and its views share.
import type { PtyInfo } from '../../shortcuts';

export type { ShellInfo } from '../../shortcuts';
// The shells of this computer, as pty_info answers them.
export type ShellCatalogue = PtyInfo;

export interface TerminalTab {
  id: string;
  shell: string | null;
  label: string;
  kind: string;
  exited: boolean;
  exitCode: number | null;
  unread: boolean;
  bell: boolean;
}

export interface TerminalHandle {
  write: (text: string) => void;
  clear: () => void;
  restart: () => void;
  recentText: (lines: number) => string;
  selection: () => string;
  focus: () => void;
  openSearch: () => void;
}

export type PanelShortcut = 'new' | 'close' | 'split' | 'next' | 'prev' | 'zoomIn' | 'zoomOut' | 'zoomReset';
