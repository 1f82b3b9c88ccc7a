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

// Records the native side reads from an argument.

export interface HookCfg {
  tool: string;
  command: string;
  timeout_seconds?: number;
}

export interface GuardConfig {
  mode: string;
  deny: string[];
  allow: string[];
  pre_tool: HookCfg[];
  post_tool: HookCfg[];
  unrestricted: boolean;
}

export interface SourceNote {
  url: string;
  title: string;
  chars: number;
  fetched_at_ms: number;
  error: string | null;
}

export interface MeetingProfile {
  about: string;
  projects: string;
  session_context: string;
  style: string;
  sources: SourceNote[];
  research: string;
  skip_context: boolean;
}

// A rounded rectangle: an object or the array [x, y, w, h, r].
export type GlassRect = { x: number; y: number; w: number; h: number; r: number } | [number, number, number, number, number];

export interface ChatMsg {
  role: string;
  content: string;
}

// Every field optional; null counts as absent.
export interface ConfigUpdate {
  kaggle_username?: string | null;
  kaggle_token?: string | null;
  hf_token?: string | null;
  kernel_slug?: string | null;
  preset?: string | null;
  idle_minutes?: number | null;
  max_minutes?: number | null;
  auto_start?: boolean | null;
  thinking?: boolean | null;
  chat_model?: string | null;
  enabled?: boolean | null;
  agent_tool?: boolean | null;
  temperature?: number | null;
  top_p?: number | null;
  max_answer_tokens?: number | null;
  system_prompt?: string | null;
  context_tokens?: number | null;
}
