// The writing check inside a CodeMirror editor: the held findings,
// re-checked after a pause, with a suggestion card on hover.
import type { Extension } from '@codemirror/state';
import { ViewPlugin, hoverTooltip, type EditorView, type ViewUpdate } from '@codemirror/view';
import { checkOptionsFromPrefs, checkText, getWritingPrefs, type WritingIssue } from '../../sync';
import { issueCard } from './issueCard';
import { issueField, issuesOf, placeIssues, recheckEffect, setIssuesEffect, type PlacedIssue } from './issueState';

export const FIRST_CHECK_MS = 60;
export const TYPING_PAUSE_MS = 380;
export const HOVER_MS = 120;

// One per editor: a newer request replaces a pending one; a result for an
// older check or text is dropped, and so is a failure.
function scheduler(report: (issues: PlacedIssue[]) => void) {
  return ViewPlugin.fromClass(
    class {
      private timer: ReturnType<typeof setTimeout> | undefined;
      private round = 0;
      constructor(private readonly view: EditorView) {
        this.schedule(FIRST_CHECK_MS);
        report(issuesOf(view.state));
      }
      update(u: ViewUpdate) {
        if (u.transactions.some((tr) => tr.effects.some((e) => e.is(recheckEffect)))) this.schedule(0);
        else if (u.docChanged) this.schedule(TYPING_PAUSE_MS);
        const before = issuesOf(u.startState);
        const after = issuesOf(u.state);
        if (before !== after) report(after);
      }
      schedule(ms: number) {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => void this.run(), ms);
      }
      async run() {
        const round = ++this.round;
        const doc = this.view.state.doc;
        const text = doc.toString();
        const prefs = getWritingPrefs();
        let found: WritingIssue[];
        try {
          found = await checkText(text, checkOptionsFromPrefs(prefs));
        } catch {
          return;
        }
        if (round !== this.round || this.view.state.doc !== doc) return;
        this.view.dispatch({ effects: setIssuesEffect.of(placeIssues(text, found, prefs.ignored)) });
      }
      destroy() {
        clearTimeout(this.timer);
        this.round++;
      }
    },
  );
}

const cardOnHover = hoverTooltip(
  (view, pos, side) => {
    const issue = issuesOf(view.state).find((i) => i.from <= pos && pos <= i.to && !(pos === i.from && side < 0) && !(pos === i.to && side > 0));
    if (!issue) return null;
    return { pos: issue.from, end: issue.to, above: true, create: () => ({ dom: issueCard(view, issue) }) };
  },
  { hoverTime: HOVER_MS },
);

export function writingCheckExtension(report: (issues: PlacedIssue[]) => void): Extension {
  return [issueField, scheduler(report), cardOnHover];
}
