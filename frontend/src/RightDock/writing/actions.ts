// What the suggestion card and the panel do to an editor's findings.
import { closeHoverTooltips, EditorView } from '@codemirror/view';
import { addDictionaryWord, disableRule, ignoreIssue, isFixable } from '../../sync';
import { issuesOf, recheckEffect, setIssuesEffect, type PlacedIssue } from './issueState';

export const SCRIVO_INPUT = 'input.scrivo';

const keep = (view: EditorView, drop: (i: PlacedIssue) => boolean) =>
  view.dispatch({ effects: [setIssuesEffect.of(issuesOf(view.state).filter((i) => !drop(i))), closeHoverTooltips] });

export function replaceIssue(view: EditorView, issue: PlacedIssue, value: string): void {
  view.dispatch({ changes: { from: issue.from, to: issue.to, insert: value }, userEvent: SCRIVO_INPUT, effects: closeHoverTooltips });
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
  view.dispatch({ selection: { anchor: issue.from, head: issue.to }, effects: EditorView.scrollIntoView(issue.from, { y: 'center' }) });
  view.focus();
}

export const requestRecheck = (view: EditorView) => view.dispatch({ effects: recheckEffect.of(null) });
