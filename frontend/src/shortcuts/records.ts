// The result records as the native side writes them. Written from the
// native field lists; regenerate with `make contract` after changing one.
import type { MeetingMode, Speaker, WorkingBanner } from './types';

export interface AgentApiInfo {
  enabled: boolean;
  allow_zuvavez: boolean;
  url: string;
  token: string;
  running: boolean;
}

export interface AuthState {
  signed_in: boolean;
  user: AuthUser | null;
}

export interface AuthUser {
  id: string;
  email: string | null;
  name: string | null;
  picture: string | null;
  plan: string | null;
}

export interface BridgeStatus {
  connected: boolean;
  paired: boolean;
  via: string | null;
  browsers: number;
  pairedBrowsers: number;
  port: number;
}

export interface FileInfo {
  size: number;
  kind: string;
  crlf: boolean;
  modified_ms: number;
  // For kind "text": bytes a save as UTF-8 would change.
  invalid_utf8_bytes: number;
}

export interface GuardConfig {
  mode: string;
  deny: string[];
  allow: string[];
  pre_tool: HookCfg[];
  post_tool: HookCfg[];
  unrestricted: boolean;
}

export interface HistoryChanges {
  now: string;
  conversations: HistoryConversation[];
  deleted: string[];
}

export interface HistoryConversation {
  id: string;
  title: string | null;
  created_at: string;
  updated_at: string;
  message_count: number | null;
  app: string | null;
  kind: string | null;
}

export interface HistoryMessage {
  id: string;
  role: string;
  content: string;
  created_at: string;
}

export interface HookCfg {
  tool: string;
  command: string;
  timeout_seconds: number;
}

export interface KaggleModelStatus {
  kaggle_username: string;
  has_kaggle_token: boolean;
  kaggle_token_hint: string;
  has_hf_token: boolean;
  kernel_slug: string;
  preset: string;
  idle_minutes: number;
  max_minutes: number;
  auto_start: boolean;
  thinking: boolean;
  chat_model: string;
  enabled: boolean;
  agent_tool: boolean;
  temperature: number;
  top_p: number;
  max_answer_tokens: number | null;
  system_prompt: string;
  context_tokens: number | null;
  has_server: boolean;
}

export interface LinkInfo {
  connected: boolean;
  paired: boolean;
  port: number;
  pair_code: string;
  accept_tasks: boolean;
  via: string | null;
  browsers: number;
}

export interface LinkStep {
  kind: string;
  message: string;
  at_ms: number;
}

export interface LinkTask {
  id: string;
  direction: string;
  title: string;
  status: string;
  steps: LinkStep[];
  started_ms: number;
  updated_ms: number;
  result: string | null;
  error: string | null;
  queue_position: number | null;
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

export interface MeetingStatus {
  live: boolean;
  mode: MeetingMode | '';
  mic: boolean;
  system: boolean;
  started_at_ms: number | null;
  warning: string | null;
  streaming: boolean;
  resumable: boolean;
}

export interface MentionAttachment {
  kind: string;
  label: string;
  text: string | null;
  image_data_url: string | null;
}

export interface ResearchProgress {
  state: 'off' | 'starting' | 'ready' | 'error';
  message: string;
  log: string[];
  elapsed_secs: number;
  latency_ms: number | null;
  model: string | null;
  configured: boolean;
}

export interface ShortcutEntry {
  id: string;
  label: string;
  combo: string;
  display: string;
  available: boolean;
  error: string | null;
}

export interface SourceNote {
  url: string;
  title: string;
  chars: number;
  // Empty when the page was read.
  error: string;
  fetched_at_ms: number;
}

export interface TranscriptEntry {
  id: number;
  speaker: Speaker | string;
  text: string;
  at_ms: number;
}

export interface WindowPrefs {
  hide_from_taskbar: boolean;
  start_in_background: boolean;
  hide_from_screen_share: boolean;
  share_usage_stats: boolean;
  working_banner: WorkingBanner;
  banner_pos: [number, number] | null;
  ocella_on: boolean;
}
