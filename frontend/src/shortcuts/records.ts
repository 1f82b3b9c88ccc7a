// The result records as the native side writes them. Written from the
// native field lists; regenerate with `make contract` after changing one.
import type { AgentRunStatus, MeetingMode, Speaker, WorkingBanner } from './types';

export interface AgentApiInfo {
  enabled: boolean;
  allow_zuvavez: boolean;
  url: string;
  token: string;
  running: boolean;
}

// The payload of "agent-progress".
export interface AgentProgress {
  source: string;
  kind: string;
  message: string;
  request_id?: string;
  // A confirmation's whole command, as redacted as its message.
  command?: string;
}

// An agent run's final text, how it ended, and the answers late steering updates turned into its next instruction.
export interface AgentReply {
  text: string;
  conversation_id: string | null;
  status: AgentRunStatus;
  earlier_answers: EarlierAnswer[];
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

// An answer of the assistant, and the history conversation it was logged to.
export interface ChatReply {
  text: string;
  conversation_id: string | null;
}

export interface CursorContext {
  x: number;
  y: number;
  window_title: string;
  process_name: string;
  class_name: string;
}

export interface DocxPreview {
  html: string;
  words: number;
  truncated: boolean;
}

export interface EarlierAnswer {
  text: string;
  updates: string;
}

export interface ElementInfo {
  name: string;
  value: string;
  role: string;
  container: string;
  hwnd: number;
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

// What is under the pointer, as "hover-dwell" and "trigger-ask" carry it.
export interface HoverPayload {
  x: number;
  y: number;
  context: CursorContext;
  element: ElementInfo;
}

export interface JobInfo {
  job_id: string;
  name: string;
  command: string;
  cwd: string;
  pid: number;
  running: boolean;
  exit_code: number | null;
  seconds: number;
  source: string;
  unread_bytes: number;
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
  port_held_by_other_user: number | null;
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

export interface MemoryEntry {
  id: string;
  scope: string;
  kind: string;
  text: string;
  uses: number;
  created: number;
  updated: number;
}

export interface MentionAttachment {
  kind: string;
  label: string;
  text: string | null;
  image_data_url: string | null;
}

// `seconds` is null when the clock gave no usable time.
export interface ResearchChatReply {
  seconds: number | null;
  tokens: number | null;
  reasoning_chars: number;
  thinking: boolean;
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

export interface ResearchTest {
  token_ok: boolean;
  username: string | null;
  kernel_status: string | null;
  server_ok: boolean;
  message: string;
}

export interface ScrivoCapture {
  text: string;
  scope: 'selection' | 'all';
  app: string;
  error: string | null;
}

export interface SheetPreview {
  sheets: string[];
  sheet: string;
  rows: string[][];
  first_row: number;
  first_col: number;
  total_rows: number;
  total_cols: number;
  truncated: boolean;
}

export interface ShortcutEntry {
  id: string;
  label: string;
  combo: string;
  display: string;
  available: boolean;
  error: string | null;
}

export interface Skill {
  name: string;
  description: string;
  body: string;
  user: boolean;
}

export interface SlideLine {
  text: string;
  level: number;
}

export interface SlidePreview {
  number: number;
  title: string | null;
  lines: SlideLine[];
  notes: string | null;
  images: number;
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
