// Texts of the writing panel and the editor's controls that depend on counts.
import type { TextStats } from '../../sync';

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const badgeText = (n: number) => (n > 99 ? '99+' : String(n));

export const statusText = (n: number) => (n === 0 ? 'No issues' : plural(n, 'issue'));

export const fixAllText = (n: number) => `Fix ${plural(n, 'issue')}`;

export const resetIgnoredText = (n: number) => `Reset ${plural(n, 'ignored issue')}`;

export function readingTimeText(seconds: number): string {
  return seconds < 60 ? `${seconds}s` : `${Math.round(seconds / 60)} min`;
}

export function cutText(text: string, max = 40): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

export function emptyListText(issueCount: number, stats: Pick<TextStats, 'words'>): string {
  if (issueCount > 0) return 'Everything here is hidden by the filters above.';
  return stats.words > 0 ? 'No issues found. Nice writing.' : 'Start typing and Nolari Scrivo checks as you go.';
}
