// The conversation list as the sidebar shows it: titles, badges, date groups,
// and how a changes answer merges in.
import type { HistoryChanges, HistoryConversation } from '../../shortcuts';

export const MAX_THREADS = 100;

export function isPlaceholderTitle(title: string | null | undefined): boolean {
  const t = (title ?? '').trim().toLowerCase();
  return t === 'nolari chat' || t === 'calvex chat';
}

const HOVER_ASKED = /asked[:\s]\s*["“']?([^"”']+)/i;

export function displayTitle(c: Pick<HistoryConversation, 'title'>): string {
  const t = (c.title ?? '').trim();
  if (!t) return 'Untitled';
  if (t.toLowerCase().startsWith('the user is hovering over')) {
    const m = HOVER_ASKED.exec(t);
    return m && m[1].trim() ? `Hover · ${m[1].trim()}` : 'Hover question';
  }
  if (isPlaceholderTitle(t)) return 'New chat';
  return t;
}

export function badgeOf(c: Pick<HistoryConversation, 'app' | 'kind'>): string | null {
  if (c.kind === 'handoff') return c.app === 'extension' ? 'From browser' : 'Hand-off';
  if (c.app === 'extension') return 'Browser';
  if (c.app === 'web') return 'Web';
  return null;
}

export const GROUPS = ['Today', 'Yesterday', 'Previous 7 days', 'Previous 30 days', 'Older'] as const;
export type DateGroup = (typeof GROUPS)[number];

const DAY = 86_400_000;

export function dateGroup(updatedAt: string | null | undefined, now: Date = new Date()): DateGroup {
  const t = updatedAt ? Date.parse(updatedAt) : NaN;
  if (Number.isNaN(t)) return 'Older';
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (t >= today) return 'Today';
  if (t >= today - DAY) return 'Yesterday';
  if (t >= today - 7 * DAY) return 'Previous 7 days';
  if (t >= today - 30 * DAY) return 'Previous 30 days';
  return 'Older';
}

export function groupThreads<T extends HistoryConversation>(threads: T[], now: Date = new Date()): [DateGroup, T[]][] {
  const by = new Map<DateGroup, T[]>();
  for (const t of threads) {
    const g = dateGroup(t.updated_at, now);
    by.set(g, [...(by.get(g) ?? []), t]);
  }
  return GROUPS.filter((g) => by.has(g)).map((g) => [g, by.get(g)!]);
}

const time = (c: HistoryConversation) => {
  const t = Date.parse(c.updated_at ?? '');
  return Number.isNaN(t) ? 0 : t;
};

export function mergeChanges(threads: HistoryConversation[], changes: HistoryChanges): HistoryConversation[] {
  const deleted = new Set(changes.deleted ?? []);
  const byId = new Map(threads.filter((t) => !deleted.has(t.id)).map((t) => [t.id, t]));
  for (const c of changes.conversations ?? []) if (!deleted.has(c.id)) byId.set(c.id, { ...byId.get(c.id), ...c });
  return [...byId.values()].sort((a, b) => time(b) - time(a)).slice(0, MAX_THREADS);
}

// A fresh conversation is named a moment after its first answer.
export function wantsFollowUp(threads: HistoryConversation[], now = Date.now()): boolean {
  return threads.some((t) => isPlaceholderTitle(t.title) && now - time(t) <= 300_000);
}

export const FOLLOW_UP_DELAYS = [3500, 9000, 18000];
