import type { WritingIssue } from '../sync';

export interface Segment {
  start: number;
  end: number;
  // Index into the findings, for an underlined segment.
  issue?: number;
}

// Plain and underlined stretches of the text; a finding that starts inside
// the previous one is left out, so no two underlines overlap.
export function displaySegments(text: string, issues: readonly WritingIssue[]): Segment[] {
  const segments: Segment[] = [];
  let cursor = 0;
  issues.forEach((issue, index) => {
    if (issue.offset < cursor) return;
    if (issue.offset > cursor) segments.push({ start: cursor, end: issue.offset });
    const end = issue.offset + issue.length;
    segments.push({ start: issue.offset, end, issue: index });
    cursor = end;
  });
  if (cursor < text.length) segments.push({ start: cursor, end: text.length });
  return segments;
}

// The text with one finding's range replaced; an empty value deletes it.
export function replaceIssue(text: string, issue: WritingIssue, value: string): string {
  return text.slice(0, issue.offset) + value + text.slice(issue.offset + issue.length);
}
