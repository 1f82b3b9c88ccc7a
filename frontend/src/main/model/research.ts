// The own model's settings and server state as the native side answers them.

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

export interface ResearchProgress {
  state: 'off' | 'starting' | 'ready' | 'error';
  message: string;
  log?: string[];
  elapsed_secs?: number;
  latency_ms?: number | null;
}

export const STATE_DOTS: Record<string, string> = {
  off: 'bg-[var(--mx-border-strong)]',
  starting: 'bg-warning animate-pulse',
  ready: 'bg-success',
  error: 'bg-danger',
};

// The latency when ready, the seconds so far while starting.
export function stateDetail(status: ResearchProgress | null): string | null {
  if (status?.state === 'ready' && status.latency_ms != null) return `${status.latency_ms} ms`;
  if (status?.state === 'starting') return `${status.elapsed_secs ?? 0}s`;
  return null;
}
