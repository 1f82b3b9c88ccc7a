// Native records as commands return them and events carry them (snake_case as they stand).
// The records described by a native field list are generated into records.ts.
import type { TranscriptEntry } from './records';

export * from './records';

export type WorkingBanner = 'auto' | 'always' | 'never';

export type InstallKind = 'appimage' | 'package';

// Records the native side reads from an argument.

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

// Records that commands answer with.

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

export interface MemoryEntry {
  id: string;
  scope: string;
  kind: string;
  text: string;
  uses: number;
  created: number;
  updated: number;
}

export interface Skill {
  name: string;
  description: string;
  body: string;
  user: boolean;
}

// An answer of the assistant, and the history conversation it was logged to.
export interface ChatReply {
  text: string;
  conversation_id: string | null;
}

// How an agent run that gave a final text ended.
export type AgentRunStatus = 'done' | 'incomplete' | 'stopped' | 'failed';

// An agent run's final text, with how the run ended and the answers the model
// gave before late steering updates turned them into its next instruction.
export interface AgentReply extends ChatReply {
  status: AgentRunStatus;
  earlier_answers: { text: string; updates: string }[];
}

export interface CursorContext {
  x: number;
  y: number;
  window_title: string;
  process_name: string;
  class_name: string;
}

export interface ScrivoCapture {
  text: string;
  scope: 'selection' | 'all';
  app: string;
  error: string | null;
}

export interface DocxPreview {
  html: string;
  words: number;
  truncated: boolean;
}

export interface SlidePreview {
  number: number;
  title: string | null;
  lines: { text: string; level: number }[];
  notes: string | null;
  images: number;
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

export interface ResearchTest {
  token_ok: boolean;
  username: string | null;
  kernel_status: string | null;
  server_ok: boolean;
  message: string;
}

// `seconds` is null when the clock gave no usable time.
export interface ResearchChatReply {
  seconds: number | null;
  tokens: number | null;
  reasoning_chars: number;
  thinking: boolean;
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

// What is under the pointer, as "hover-dwell" and "trigger-ask" carry it.
export interface HoverPayload {
  x: number;
  y: number;
  context: CursorContext;
  element: { name: string; value: string; role: string; container: string; hwnd: number };
}

