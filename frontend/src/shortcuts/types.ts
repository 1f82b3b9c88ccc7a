// The page's types of native records that no native field list describes yet
// (snake_case as they stand). The described records and the literal unions
// are generated into records.ts, which imports nothing from here.
export * from './records';

export type InstallKind = 'appimage' | 'package';

// Records the native side reads from an argument.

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
