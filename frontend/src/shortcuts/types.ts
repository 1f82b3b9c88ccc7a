// Native records as commands return them and events carry them (snake_case as they stand).

export interface AuthUser {
  id: string;
  email: string | null;
  name: string | null;
  picture: string | null;
  plan: string | null;
}

export interface AuthState {
  signed_in: boolean;
  user: AuthUser | null;
}

export type WorkingBanner = 'auto' | 'always' | 'never';

export interface WindowPrefs {
  hide_from_taskbar: boolean;
  start_in_background: boolean;
  hide_from_screen_share: boolean;
  share_usage_stats: boolean;
  working_banner: WorkingBanner;
  banner_pos?: [number, number] | null;
  ocella_on?: boolean;
  [field: string]: unknown;
}

export interface ShortcutEntry {
  id: string;
  label: string;
  combo: string;
  display?: string;
  available: boolean;
  error: string | null;
}

export type InstallKind = 'appimage' | 'package';
