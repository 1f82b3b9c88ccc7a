// What the terminal panel and its views share.
export interface ShellInfo {
  id: string;
  label: string;
  kind: string;
  program: string;
}

export interface ShellCatalogue {
  shells: ShellInfo[];
  os: string;
  windowsBuild?: number;
}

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
