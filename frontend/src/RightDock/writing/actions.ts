// What the suggestion card and the panel do to an editor's findings.
import { closeHoverTooltips, EditorView } from '@codemirror/view';
import { addDictionaryWord, disableRule, ignoreIssue, isFixable } from '../../sync';
import { issuesOf, recheckEffect, setIssuesEffect, type PlacedIssue } from './issueState';

export const SCRIVO_INPUT = 'input.scrivo';

const keep = (view: EditorView, drop: (i: PlacedIssue) => boolean) =>
  view.dispatch({ effects: [setIssuesEffect.of(issuesOf(view.state).filter((i) => !drop(i))), closeHoverTooltips] });

// The finding as the editor holds it now, at its mapped place; null once an
// edit has touched its text. A card opened before an edit still names the
// finding as it was then.
export function currentIssue(view: EditorView, issue: PlacedIssue): PlacedIssue | null {
  const held = issuesOf(view.state);
  const now =
    held.find((i) => i.match === issue.match) ??
    held.find((i) => i.match.id === issue.match.id && i.from === issue.from && i.text === issue.text);
  return now && view.state.doc.sliceString(now.from, now.to) === issue.text ? now : null;
}

export function replaceIssue(view: EditorView, issue: PlacedIssue, value: string): void {
  const now = currentIssue(view, issue);
  if (!now) {
    view.dispatch({ effects: closeHoverTooltips });
    return;
  }
  view.dispatch({ changes: { from: now.from, to: now.to, insert: value }, userEvent: SCRIVO_INPUT, effects: closeHoverTooltips });
  view.focus();
}

export function fixableIssues(issues: readonly PlacedIssue[]): PlacedIssue[] {
  return issues.filter((i) => isFixable(i.match));
}

export function fixAll(view: EditorView): void {
  const changes = fixableIssues(issuesOf(view.state)).map((i) => ({ from: i.from, to: i.to, insert: i.match.replacements[0].value }));
  if (changes.length) view.dispatch({ changes, userEvent: SCRIVO_INPUT });
}

export function ignoreIn(view: EditorView, issue: PlacedIssue): void {
  ignoreIssue(issue.match.id, issue.text);
  const text = issue.text.toLowerCase();
  keep(view, (i) => i.match.id === issue.match.id && i.text.toLowerCase() === text);
}

export function addToDictionaryIn(view: EditorView, issue: PlacedIssue): void {
  addDictionaryWord(issue.text);
  const text = issue.text.toLowerCase();
  keep(view, (i) => i.match.id === 'SPELLING' && i.text.toLowerCase() === text);
}

export function turnRuleOffIn(view: EditorView, issue: PlacedIssue): void {
  disableRule(issue.match.id);
  keep(view, (i) => i.match.id === issue.match.id);
}

export function selectIssue(view: EditorView, issue: PlacedIssue): void {
  const now = currentIssue(view, issue);
  if (!now) return;
  view.dispatch({ selection: { anchor: now.from, head: now.to }, effects: EditorView.scrollIntoView(now.from, { y: 'center' }) });
  view.focus();
}

export const requestRecheck = (view: EditorView) => view.dispatch({ effects: recheckEffect.of(null) });
