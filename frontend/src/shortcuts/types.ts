// Native records as commands return them and events carry them (snake_case as they stand).
// The records described by a native field list are generated into records.ts.
import type { TranscriptEntry } from './records';

export * from './records';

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

// Hand-made: only read from research_chat's argument, into (role, content) pairs, never written.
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

// Records that commands answer with.

export interface AgentApiInfo {
  enabled: boolean;
  allow_zuvavez: boolean;
  url: string;
  token: string;
  running: boolean;
}

// How an agent run that gave a final text ended.
export type AgentRunStatus = 'done' | 'incomplete' | 'stopped' | 'failed';

export type MeetingMode = 'meeting' | 'interview' | 'practice';
export type Speaker = 'them' | 'me' | 'coach' | 'note';

export interface CopilotCard {
  id: string;
  action: string;
  question: string | null;
  text: string;
  at_ms: number;
}

// A saved call as its file holds it.
export interface SessionRecord {
  id: string;
  title: string;
  mode: string;
  started_ms: number;
  updated_ms: number;
  ended: boolean;
  cards: CopilotCard[];
  transcript: TranscriptEntry[];
}

// A saved call as the list shows it; a file without a start time has none.
export interface SessionSummary {
  id: string;
  title: string;
  mode: string;
  started_ms: number | null;
  updated_ms: number;
  ended: boolean;
  lines: number;
  answers: number;
  preview: string;
}

// The payload of "bridge-status".
export interface BridgeStatus {
  connected: boolean;
  paired: boolean;
  via: string | null;
  browsers: number;
  pairedBrowsers: number;
  port: number;
}
