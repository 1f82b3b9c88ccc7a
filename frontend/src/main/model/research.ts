import type { KaggleModelStatus, ResearchProgress } from '../../shortcuts';
export type { KaggleModelStatus, ResearchProgress };
// The own model's settings and server state as the native side answers them.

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
