// A saved session as markdown, for the clipboard: the file as read, so any
// member may be missing.
import { actionLabels } from './labels';
import type { SessionRecord } from './types';

const SPEAKER_NAMES: Record<string, string> = { them: 'Them', me: 'Me', coach: 'Coach' };

export function sessionMarkdown(session: Partial<SessionRecord>): string {
  const started = session.started_ms ? new Date(session.started_ms).toLocaleString() : '';
  const lines = [`# ${session.title ?? ''}`, `${session.mode ?? ''} · ${started}`, '', '## Transcript'];
  for (const e of session.transcript ?? []) lines.push(`**${SPEAKER_NAMES[e.speaker] ?? 'Note'}:** ${e.text}`);
  const cards = session.cards ?? [];
  if (cards.length > 0) {
    lines.push('', '## Answers');
    for (const c of cards) lines.push(`### ${c.question || actionLabels[c.action] || 'Answer'}`, c.text, '');
  }
  return lines.join('\n');
}
