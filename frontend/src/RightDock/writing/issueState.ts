// The findings of the writing check as an editor holds them: a state field
// whose ranges follow edits, with their underlines.
import { StateEffect, StateField, type EditorState } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { categoryGroup, ignoreKey, type WritingIssue } from '../../sync';

export interface PlacedIssue {
  match: WritingIssue;
  from: number;
  to: number;
  // The covered text when the check ran.
  text: string;
}

export const setIssuesEffect = StateEffect.define<PlacedIssue[]>();
export const recheckEffect = StateEffect.define<null>();

interface Held {
  issues: PlacedIssue[];
  marks: DecorationSet;
}

function held(issues: PlacedIssue[]): Held {
  const marks = issues.map((i) => Decoration.mark({ class: `scrivo-ul scrivo-${categoryGroup(i.match.category)}` }).range(i.from, i.to));
  return { issues, marks: Decoration.set(marks, true) };
}

// Each range follows the edit; one whose text changed is dropped until the next check.
function follow(issues: PlacedIssue[], state: EditorState, mapPos: (pos: number, assoc: number) => number): PlacedIssue[] {
  const kept: PlacedIssue[] = [];
  for (const issue of issues) {
    const from = mapPos(issue.from, 1);
    const to = mapPos(issue.to, -1);
    if (to > from && state.doc.sliceString(from, to) === issue.text) kept.push(from === issue.from && to === issue.to ? issue : { ...issue, from, to });
  }
  return kept;
}

export const issueField = StateField.define<Held>({
  create: () => held([]),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setIssuesEffect)) return held(e.value);
    if (!tr.docChanged) return value;
    const kept = follow(value.issues, tr.state, (pos, assoc) => tr.changes.mapPos(pos, assoc));
    return kept.length === value.issues.length && kept.every((k, i) => k === value.issues[i]) ? value : held(kept);
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.marks),
});

export const issuesOf = (state: EditorState) => state.field(issueField, false)?.issues ?? [];

// The findings of `text` as the editor places them, without ignored ones.
export function placeIssues(text: string, found: WritingIssue[], ignored: readonly string[]): PlacedIssue[] {
  const skip = new Set(ignored);
  const placed: PlacedIssue[] = [];
  for (const match of found) {
    const from = match.offset;
    const to = match.offset + match.length;
    if (to <= from) continue;
    const covered = text.slice(from, to);
    if (!skip.has(ignoreKey(match.id, covered))) placed.push({ match, from, to, text: covered });
  }
  return placed;
}
