// What the agents view derives from the agents state: run names, the order
// of the handoffs and their times.
import { isOpenLinkTask, type LinkTask } from './useAgentsState';

export function runLabel(source: string): string {
  if (source === 'main' || source.startsWith('main:')) return 'A chat';
  if (source === 'copilot') return 'Nolari Navari';
  if (source === 'overlay' || source.startsWith('overlay:')) return 'Nolari Ocella';
  return source;
}

export const localRuns = (runs: string[]) => runs.filter((r) => !r.startsWith('browser:'));

// Open tasks first, then the most recently updated.
export function sortHandoffs(tasks: LinkTask[]): LinkTask[] {
  return [...tasks].sort(
    (a, b) => Number(isOpenLinkTask(b)) - Number(isOpenLinkTask(a)) || (b.updated_ms ?? 0) - (a.updated_ms ?? 0),
  );
}

export function handoffElapsedMs(task: LinkTask, now: number): number {
  const end = isOpenLinkTask(task) ? now : (task.updated_ms ?? 0);
  return end - (task.started_ms ?? 0);
}

export const stepOffsetMs = (task: LinkTask, atMs: number) => Math.max(1000, atMs - (task.started_ms ?? 0));

export function statusLabel(task: LinkTask): string {
  switch (task.status) {
    case 'queued':
      return task.queue_position != null ? `Queued #${task.queue_position}` : 'Queued';
    case 'running':
      return 'Working';
    case 'waiting':
      return 'Needs you';
    case 'stalled':
      return 'Quiet - checking';
    case 'done':
      return 'Done';
    case 'failed':
      return 'Failed';
    case 'cancelled':
      return 'Cancelled';
    default:
      return task.status;
  }
}

export const PILL_TONES: Record<string, string> = {
  queued: 'bg-tertiary text-secondary',
  running: 'bg-accent-soft text-accent',
  waiting: 'bg-warning-soft text-warning',
  stalled: 'bg-warning-soft text-warning',
  done: 'bg-success-soft text-success',
  failed: 'bg-danger-soft text-danger',
  cancelled: 'bg-tertiary text-muted',
};
