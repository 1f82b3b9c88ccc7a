// The writing check in the dock's editor: which files it reads, how its
// findings follow edits, its scheduler over the real engine, the card and
// panel actions, and the panel's texts.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { EditorState, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getWritingPrefs, updateWritingPrefs, type WritingIssue } from '../../src/sync';
import { isProseFile } from '../../src/RightDock/writing/prose';
import { issueField, issuesOf, placeIssues, setIssuesEffect, type PlacedIssue } from '../../src/RightDock/writing/issueState';
import { writingCheckExtension } from '../../src/RightDock/writing/writingCheckExtension';
import { addToDictionaryIn, fixAll, ignoreIn, replaceIssue, SCRIVO_INPUT, turnRuleOffIn } from '../../src/RightDock/writing/actions';
import { badgeText, emptyListText, fixAllText, readingTimeText, resetIgnoredText, statusText } from '../../src/RightDock/writing/panelTexts';
import { WritingPanel } from '../../src/RightDock/writing/WritingPanel';
import { writingPanelSetting } from '../../src/RightDock/writing/panelSetting';

const DEFAULTS = { enabled: true, picky: false, dictionary: [], disabledRules: [], ignored: [], pendingRemove: [], prefsDirty: false };
beforeEach(() => {
  localStorage.clear();
  updateWritingPrefs(DEFAULTS, true);
  writingPanelSetting.set(false);
});
afterEach(cleanup);

function finding(id: string, offset: number, length: number, extra: Partial<WritingIssue> = {}): WritingIssue {
  return { id, message: `${id} here`, shortMessage: '', offset, length, replacements: [], category: 'spelling', severity: 'error', picky: false, autocorrect: false, source: 'rules', ...extra };
}

const placed = (text: string, ...found: WritingIssue[]) => placeIssues(text, found, []);

describe('prose files', () => {
  it.each([
    ['/p/README.md', true],
    ['/p/notes.MDX', true],
    ['/p/a.markdown', true],
    ['/p/a.txt', true],
    ['/p/a.text', true],
    ['/p/doc.rst', true],
    ['/p/Makefile', true],
    ['/p/v1.2/LICENSE', true],
    ['C:\\p\\x.y\\README', true],
    ['/p/notes.log', false],
    ['/p/main.ts', false],
    ['/p/.bashrc', false],
  ])('%s → %s', (path, prose) => expect(isProseFile(path)).toBe(prose));
});

describe('findings held in the editor state', () => {
  const doc = 'I saw teh cat and teh dog.';
  const start = () => {
    const state = EditorState.create({ doc, extensions: issueField });
    return state.update({ effects: setIssuesEffect.of(placed(doc, finding('SPELLING', 6, 3), finding('SPELLING', 18, 3))) }).state;
  };
  it.each<[string, (s: EditorState) => Transaction, [number, number][]]>([
    ['an insert before moves both', (s) => s.update({ changes: { from: 0, insert: 'Oh, ' } }), [[10, 13], [22, 25]]],
    ['an edit inside the first drops it at once', (s) => s.update({ changes: { from: 7, to: 8, insert: 'x' } }), [[18, 21]]],
    ['typing right after a word keeps it, the word is unchanged', (s) => s.update({ changes: { from: 9, insert: 's' } }), [[6, 9], [19, 22]]],
    ['deleting the second drops it', (s) => s.update({ changes: { from: 18, to: 21 } }), [[6, 9]]],
    ['a replace of the whole text drops both', (s) => s.update({ changes: { from: 0, to: doc.length, insert: 'new' } }), []],
  ])('%s', (_, edit, ranges) => {
    const state = edit(start()).state;
    expect(issuesOf(state).map((i) => [i.from, i.to])).toEqual(ranges);
    const marks: [number, number, string][] = [];
    state.field(issueField).marks.between(0, state.doc.length, (from, to, v) => void marks.push([from, to, v.spec.class]));
    expect(marks).toEqual(ranges.map(([f, t]) => [f, t, 'scrivo-ul scrivo-correctness']));
  });

  it('places findings, skipping empty ones and ignored rule-and-text pairs in any case', () => {
    const text = 'Teh end, teh start.';
    const found = [finding('SPELLING', 0, 3), finding('SPELLING', 9, 3), finding('EMPTY', 4, 0), finding('OTHER', 0, 3)];
    expect(placeIssues(text, found, ['SPELLING|teh']).map((i) => [i.match.id, i.text])).toEqual([['OTHER', 'Teh']]);
  });
});

describe('the check in a real editor', () => {
  let view: EditorView | undefined;
  afterEach(() => view?.destroy());

  const open = (doc: string) => {
    const reports: PlacedIssue[][] = [];
    view = new EditorView({ parent: document.body, state: EditorState.create({ doc, extensions: writingCheckExtension((l) => reports.push(l)) }) });
    return reports;
  };
  const until = async (what: () => boolean) => {
    for (let i = 0; i < 400 && !what(); i++) await new Promise((r) => setTimeout(r, 25));
    expect(what()).toBe(true);
  };

  it('checks on creation, reports, and drops a result the text outran', async () => {
    const reports = open('I saw teh cat.');
    expect(reports).toEqual([[]]);
    await until(() => issuesOf(view!.state).length > 0);
    const first = issuesOf(view!.state)[0];
    expect([first.match.id, first.text, first.from, first.to]).toEqual(['COMMON_MISSPELLING', 'teh', 6, 9]);
    expect(first.match.replacements[0].value).toBe('the');
    expect(reports.at(-1)).toBe(issuesOf(view!.state));

    // Fixed while a check may run: only the check of the newest text counts.
    replaceIssue(view!, first, 'the');
    expect(issuesOf(view!.state)).toEqual([]);
    view!.dispatch({ changes: { from: view!.state.doc.length, insert: ' Recieve it.' } });
    await until(() => issuesOf(view!.state).some((i) => i.text === 'Recieve'));
    expect(issuesOf(view!.state).map((i) => i.text)).toEqual(['Recieve']);
  });

  it('leaves out findings ignored in the preferences', async () => {
    updateWritingPrefs({ ignored: ['COMMON_MISSPELLING|teh'] });
    open('Teh cat saw teh wierd dog.');
    await until(() => issuesOf(view!.state).length > 0);
    expect(issuesOf(view!.state).map((i) => i.text)).toEqual(['wierd']);
  });
});

describe('actions', () => {
  const text = 'Teh cat. teh dog. i dont know. Zorbly.';
  let view: EditorView;
  const userEvents: (string | undefined)[] = [];
  beforeEach(() => {
    userEvents.length = 0;
    const issues = placed(
      text,
      finding('SPELLING', 0, 3, { replacements: [{ value: 'The' }], source: 'spell' }),
      finding('SPELLING', 9, 3, { replacements: [{ value: 'the' }], source: 'spell' }),
      finding('LOWERCASE_I', 18, 1, { category: 'capitalization', replacements: [{ value: 'I' }] }),
      finding('DONT', 20, 4, { category: 'grammar', replacements: [{ value: "don't" }] }),
      finding('WORDY', 25, 4, { category: 'wordiness', severity: 'suggestion', replacements: [{ value: '' }] }),
      finding('SPELLING', 31, 6, { source: 'spell' }),
    );
    view = new EditorView({
      parent: document.body,
      state: EditorState.create({ doc: text, extensions: [issueField, EditorView.updateListener.of((u) => u.transactions.forEach((t) => t.docChanged && userEvents.push(t.annotation(Transaction.userEvent))))] }),
    });
    view.dispatch({ effects: setIssuesEffect.of(issues) });
  });
  afterEach(() => view.destroy());
  const left = () => issuesOf(view.state).map((i) => `${i.match.id}:${i.text}`);

  it('fixes every fixable finding as one change, leaving suggestions alone', () => {
    fixAll(view);
    expect(view.state.doc.toString()).toBe("The cat. the dog. I don't know. Zorbly.");
    expect(userEvents).toEqual([SCRIVO_INPUT]);
    expect(left()).toEqual(['WORDY:know', 'SPELLING:Zorbly']);
  });

  it.each<[string, (v: EditorView, i: PlacedIssue[]) => void, string[], Partial<ReturnType<typeof getWritingPrefs>>]>([
    ['Ignore drops the same rule on the same text in any case', (v, i) => ignoreIn(v, i[1]), ['LOWERCASE_I:i', 'DONT:dont', 'WORDY:know', 'SPELLING:Zorbly'], { ignored: ['SPELLING|teh'] }],
    ['Add to dictionary drops that word\'s spelling findings', (v, i) => addToDictionaryIn(v, i[5]), ['SPELLING:Teh', 'SPELLING:teh', 'LOWERCASE_I:i', 'DONT:dont', 'WORDY:know'], { dictionary: ['zorbly'] }],
    ['Turn rule off drops every finding of the rule', (v, i) => turnRuleOffIn(v, i[3]), ['SPELLING:Teh', 'SPELLING:teh', 'LOWERCASE_I:i', 'WORDY:know', 'SPELLING:Zorbly'], { disabledRules: ['DONT'], prefsDirty: true }],
  ])('%s', (_, act, kept, prefs) => {
    act(view, issuesOf(view.state));
    expect(left()).toEqual(kept);
    expect(getWritingPrefs()).toMatchObject(prefs);
    expect(view.state.doc.toString()).toBe(text);
  });

  // A card opened on "teh" (the second finding), then an edit, then the card's button.
  it.each<[string, (v: EditorView) => void, string]>([
    ['an edit before it: the fix lands where the word went', (v) => v.dispatch({ changes: { from: 0, insert: 'So. ' } }), 'So. Teh cat. the dog. i dont know. Zorbly.'],
    ['an edit inside it: nothing is replaced', (v) => v.dispatch({ changes: { from: 10, to: 11, insert: 'x' } }), 'Teh cat. txh dog. i dont know. Zorbly.'],
    ['the word gone: nothing is replaced', (v) => v.dispatch({ changes: { from: 9, to: 13 } }), 'Teh cat. dog. i dont know. Zorbly.'],
    ['a new check of the same text: the fix still lands', (v) => v.dispatch({ effects: setIssuesEffect.of(placed(text, finding('SPELLING', 9, 3, { source: 'spell' }))) }), 'Teh cat. the dog. i dont know. Zorbly.'],
  ])('a card opened before %s', (_, edit, after) => {
    const card = issuesOf(view.state)[1];
    edit(view);
    replaceIssue(view, card, 'the');
    expect(view.state.doc.toString()).toBe(after);
  });

  it('replaces one finding as user input, and "Remove" takes the word out', () => {
    replaceIssue(view, issuesOf(view.state)[4], '');
    expect(view.state.doc.toString()).toBe('Teh cat. teh dog. i dont . Zorbly.');
    expect(userEvents).toEqual([SCRIVO_INPUT]);
  });
});

describe('texts', () => {
  it.each([
    [badgeText(99), '99'],
    [badgeText(100), '99+'],
    [statusText(0), 'No issues'],
    [statusText(1), '1 issue'],
    [statusText(3), '3 issues'],
    [fixAllText(1), 'Fix 1 issue'],
    [fixAllText(2), 'Fix 2 issues'],
    [resetIgnoredText(1), 'Reset 1 ignored issue'],
    [resetIgnoredText(4), 'Reset 4 ignored issues'],
    [readingTimeText(59), '59s'],
    [readingTimeText(89), '1 min'],
    [readingTimeText(90), '2 min'],
    [emptyListText(0, { words: 3 }), 'No issues found. Nice writing.'],
    [emptyListText(0, { words: 0 }), 'Start typing and Nolari Scrivo checks as you go.'],
    [emptyListText(2, { words: 3 }), 'Everything here is hidden by the filters above.'],
  ])('%s', (got, want) => expect(got).toBe(want));
});

describe('the panel', () => {
  const text = 'Teh cat sat. Hello world.';
  const issues = placed(text, finding('SPELLING', 0, 3, { replacements: [{ value: 'The' }], source: 'spell' }), finding('CLICHE', 13, 5, { category: 'style', severity: 'suggestion' }));
  const view = new EditorView({ state: EditorState.create({ doc: text }) });

  it('lists the findings, filters them by group and shows the figures', () => {
    render(<WritingPanel issues={issues} view={() => view} />);
    expect(screen.getByText('Fix 1 issue')).toBeTruthy();
    expect(screen.getAllByText(/here$/).map((n) => n.textContent)).toEqual(['SPELLING here', 'CLICHE here']);
    fireEvent.click(screen.getByTitle('Hide spelling'));
    expect(screen.getAllByText(/here$/).map((n) => n.textContent)).toEqual(['CLICHE here']);
    fireEvent.click(screen.getByTitle('Hide style'));
    expect(screen.getByTestId('writing-empty').textContent).toBe('Everything here is hidden by the filters above.');
    expect(screen.getByTitle('Show spelling')).toBeTruthy();
    expect(screen.getByTestId('writing-stats').textContent).toMatch(/^Words5Reading time1sReadability/);
  });

  it('settings: the switches, the dictionary, rules turned off and the ignored reset', () => {
    updateWritingPrefs({ dictionary: ['zorbly'], disabledRules: ['CLICHE'], ignored: ['A|b', 'C|d'] }, true);
    writingPanelSetting.set(true);
    render(<WritingPanel issues={[]} view={() => view} />);
    fireEvent.click(screen.getByRole('tab', { name: 'settings' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Picky mode' }));
    expect(getWritingPrefs()).toMatchObject({ picky: true, prefsDirty: true });
    fireEvent.click(screen.getByLabelText('Remove zorbly'));
    expect(getWritingPrefs()).toMatchObject({ dictionary: [], pendingRemove: ['zorbly'] });
    expect(screen.getByText('Words you add from a suggestion card appear here.')).toBeTruthy();
    fireEvent.click(screen.getByText('Turn on'));
    expect(getWritingPrefs().disabledRules).toEqual([]);
    fireEvent.click(screen.getByText('Reset 2 ignored issues'));
    expect(getWritingPrefs().ignored).toEqual([]);
    act(() => fireEvent.click(screen.getByRole('switch', { name: 'Check as I write' })));
    expect(getWritingPrefs().enabled).toBe(false);
    expect(writingPanelSetting.get()).toBe(false);
  });
});
