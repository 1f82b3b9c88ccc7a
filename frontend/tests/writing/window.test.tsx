// The writing checker window on the fake native side, with the real engine,
// speller and preferences.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../fakeNative';
import { ScrivoApp, type ScrivoCapture } from '../../src/scrivo/ScrivoApp';
import { displaySegments } from '../../src/scrivo/segments';
import { getWritingPrefs, loadSpeller, updateWritingPrefs, type WritingIssue } from '../../src/sync';

let native: FakeNative;
let pending: ScrivoCapture | null;

const capture = (text: string, extra: Partial<ScrivoCapture> = {}): ScrivoCapture => ({ text, scope: 'all', app: 'Mail', error: null, ...extra });
const status = () => document.querySelector('.scrivo-status')!.textContent;
const segments = () => [...document.querySelectorAll<HTMLButtonElement>('.scrivo-seg')].map((b) => [b.textContent, b.dataset.issue]);
const apply = () => screen.getByRole('button', { name: 'Apply' });
const shownText = () => document.querySelector('.scrivo-text')!.textContent;

async function send(c: ScrivoCapture) {
  act(() => native.emit('scrivo-capture', c));
  // A capture without text has no status to wait for.
  await waitFor(() => expect(document.querySelector('.scrivo-status')?.textContent).not.toBe('Checking…'));
}

beforeAll(async () => {
  await loadSpeller();
});

beforeEach(() => {
  localStorage.clear();
  updateWritingPrefs({ dictionary: [], ignored: [], disabledRules: [], picky: false, pendingRemove: [], prefsDirty: false }, true);
  pending = null;
  native = installFakeNative({
    scrivo_pending: () => {
      const c = pending;
      pending = null;
      return c;
    },
    scrivo_apply: ({ text }) => {
      if (text === 'refuse me') throw new Error('Task failed: no window');
      return null;
    },
    scrivo_hide: () => null,
  });
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

describe('before and at a capture', () => {
  it('shows the hint with the shortcut until a capture comes', () => {
    render(<ScrivoApp />);
    expect(screen.getByText('Select text in any app and press', { exact: false }).textContent).toBe('Select text in any app and press Ctrl+Alt+G');
    expect(document.querySelector('footer')).toBeNull();
    expect(native.listening('scrivo-capture')).toBe(1);
  });

  it('picks up a capture made while the page loaded, and names its scope and app', async () => {
    pending = capture('The cat sat.');
    render(<ScrivoApp />);
    await waitFor(() => expect(status()).toBe('No issues'));
    expect(document.querySelector('.scrivo-scope')!.textContent).toBe('· whole text in Mail');
    expect(document.querySelector('.scrivo-words')!.textContent).toBe('· 3 words');
    expect(native.commands('scrivo_pending')).toHaveLength(1);
  });

  it.each<[string, ScrivoCapture, string | null, string]>([
    ['an error: banner above the text, no scope', capture('', { scope: 'selection', error: 'No text found.' }), 'No text found.', 'Nolari Scrivo'],
    ['an empty text', capture('', { scope: 'selection', app: '' }), null, 'Nolari Scrivo· selection'],
  ])('%s: nothing to count, judge or apply, so no footer', async (_name, c, banner, title) => {
    render(<ScrivoApp />);
    await send(c);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(banner);
    expect(document.querySelector('header')!.textContent).toContain(title);
    expect(document.querySelector('footer')).toBeNull();
  });
});

describe('findings', () => {
  it('underlines them as buttons; a click opens the card; a replacement re-checks and Apply follows the captured text', async () => {
    render(<ScrivoApp />);
    await send(capture('I saw teh cat.'));
    expect(segments()).toEqual([['teh', 'COMMON_MISSPELLING']]);
    expect(status()).toBe('1 issue');
    expect(apply()).toHaveProperty('disabled', true);

    fireEvent.click(document.querySelector<HTMLButtonElement>('.scrivo-seg')!);
    expect(screen.queryByRole('button', { name: 'Add to dictionary' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Ignore' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'the' }));
    await waitFor(() => expect(status()).toBe('No issues'));
    expect(shownText()).toBe('I saw the cat.');
    expect(apply()).toHaveProperty('disabled', false);
  });

  it('a replacement drops every finding at once, so nothing acts on the old offsets until the next check lands', async () => {
    render(<ScrivoApp />);
    await send(capture('i dont know teh answer.'));
    expect(segments().map(([t]) => t)).toEqual(['i', 'dont', 'teh']);
    fireEvent.click([...document.querySelectorAll<HTMLButtonElement>('.scrivo-seg')].find((b) => b.textContent === 'dont')!);
    fireEvent.click(screen.getByRole('button', { name: "don't" }));
    expect(shownText()).toBe("i don't know teh answer.");
    expect(segments()).toEqual([]);
    expect(screen.queryByRole('button', { name: /^Fix \d+$/ })).toBeNull();
    await waitFor(() => expect(segments().map(([t]) => t)).toEqual(['i', 'teh']));
    fireEvent.click(screen.getByRole('button', { name: /^Fix \d+$/ }));
    expect(shownText()).toBe("I don't know the answer.");
  });

  it('"Fix {n}" applies only the fixable findings, leaving style and tone alone', async () => {
    render(<ScrivoApp />);
    await send(capture('i dont know. In order to win, we try.'));
    const fix = screen.getByRole('button', { name: /^Fix \d+$/ });
    fireEvent.click(fix);
    await waitFor(() => expect(shownText()).toBe("I don't know. In order to win, we try."));
    await waitFor(() => expect(segments()).toEqual([['In order to', 'WORDY_PHRASE']]));
    expect(screen.queryByRole('button', { name: /^Fix/ })).toBeNull();
  });

  it('"Ignore" hides the finding now and in a later capture; "Add to dictionary" stores the word', async () => {
    render(<ScrivoApp />);
    await send(capture('Teh end of zorbly.'));
    fireEvent.click(screen.getByRole('button', { name: 'Teh' }));
    expect(screen.queryByRole('button', { name: 'Add to dictionary' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Ignore' }));
    await waitFor(() => expect(segments().map((s) => s[0])).toEqual(['zorbly']));
    fireEvent.click(screen.getByRole('button', { name: 'zorbly' }));
    expect(screen.getByText(/^"zorbly" doesn't look like a word\. Did you mean "/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add to dictionary' }));
    await waitFor(() => expect(segments()).toEqual([]));
    expect(getWritingPrefs().dictionary).toEqual(['zorbly']);
    await send(capture('teh zorbly'));
    expect(segments()).toEqual([]);
  });

  it('the same text captured again is checked again', async () => {
    render(<ScrivoApp />);
    await send(capture('I saw teh cat.'));
    await send(capture('I saw teh cat.'));
    await waitFor(() => expect(segments()).toEqual([['teh', 'COMMON_MISSPELLING']]));
  });

  it('a preference changed in another window re-checks', async () => {
    render(<ScrivoApp />);
    await send(capture('Zorbly rules.'));
    expect(segments()).toEqual([['Zorbly', 'SPELLING']]);
    act(() => updateWritingPrefs({ dictionary: ['zorbly'] }, true));
    await waitFor(() => expect(segments()).toEqual([]));
  });
});

describe('keys, apply and copy', () => {
  it('Ctrl+Enter applies the text; a rejection is shown and the window stays; Escape hides', async () => {
    render(<ScrivoApp />);
    await send(capture('refuse me'));
    fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Task failed: no window'));
    expect(native.argsOf('scrivo_apply')).toEqual([{ text: 'refuse me' }]);
    fireEvent.keyDown(window, { key: 'Enter' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(native.commands('scrivo_apply')).toHaveLength(1);
    expect(native.commands('scrivo_hide')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(native.commands('scrivo_hide')).toHaveLength(2);
  });

  it('an empty text is never applied', async () => {
    render(<ScrivoApp />);
    await send(capture(''));
    fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    expect(native.commands('scrivo_apply')).toHaveLength(0);
  });

  it('Copy writes the text and shows its mark for a moment', async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    render(<ScrivoApp />);
    await send(capture('The cat sat.'));
    const copy = screen.getByRole('button', { name: 'Copy the text' });
    fireEvent.click(copy);
    expect(written).toEqual(['The cat sat.']);
    expect(copy.querySelector('.lucide-check')).not.toBeNull();
    await waitFor(() => expect(copy.querySelector('.lucide-copy')).not.toBeNull(), { timeout: 3000 });
  });
});

describe('display segments', () => {
  const issue = (offset: number, length: number) => ({ offset, length }) as WritingIssue;
  it.each<[string, WritingIssue[], [number, number, number?][]]>([
    ['no findings', [], [[0, 10]]],
    ['one inside', [issue(2, 3)], [[0, 2], [2, 5, 0], [5, 10]]],
    ['at both ends', [issue(0, 2), issue(8, 2)], [[0, 2, 0], [2, 8], [8, 10, 1]]],
    ['an overlap is skipped', [issue(0, 6), issue(4, 3), issue(7, 1)], [[0, 6, 0], [6, 7], [7, 8, 2], [8, 10]]],
  ])('%s', (_name, issues, expected) => {
    expect(displaySegments('0123456789', issues).map((s) => [s.start, s.end, ...(s.issue === undefined ? [] : [s.issue])])).toEqual(expected);
  });
});
