import { beforeEach, describe, expect, it } from 'vitest';
import { readCues, writeCues, newCue, CUES_KEY } from './cues';
import { mergePoints, parseInsight } from './insights';
import { codeBlocksOf, insertItems, sayText } from './inserts';
import { parseOpacity, readLook } from './look';
import { phaseText, withPageContext } from './phases';
import { barHeight, panelMaxHeight } from './useBarSize';
import { relativeCallTime } from '../MeetingView/time';

describe('parseInsight', () => {
  it.each([
    ['plain labels', 'Topic: pricing\nNext: ask about seats\n- one\n* two\n• three', { topic: 'pricing', next: 'ask about seats', points: ['one', 'two', 'three'] }],
    ['bold labels, colon inside or outside', '**Topic:** Budget\n**next**: confirm **dates**', { topic: 'Budget', next: 'confirm dates', points: [] }],
    ['case and spaces', '  TOPIC: roadmap  \n  - **bold** point ', { topic: 'roadmap', next: '', points: ['bold point'] }],
    ['prose lines are ignored', 'They talk about\nsomething', { topic: '', next: '', points: [] }],
  ])('%s', (_name, text, want) => {
    expect(parseInsight(text)).toEqual(want);
  });

  it('merges points case-insensitively and keeps the last 24', () => {
    expect(mergePoints(['Price'], ['price', 'Seats', 'SEATS'])).toEqual(['Price', 'Seats']);
    const many = Array.from({ length: 24 }, (_, i) => `p${i}`);
    expect(mergePoints(many, ['new'])).toEqual([...many.slice(1), 'new']);
  });
});

describe('inserts', () => {
  const ts = (n: number) => '```ts\nconst a = ' + n + ';\n```';
  it.each([
    ['one ts block', `look:\n${ts(1)}`, [['ts', 'const a = 1;']]],
    ['two blocks are numbered', `${ts(1)}\n${ts(2)}`, [['ts 1', 'const a = 1;'], ['ts 2', 'const a = 2;']]],
    ['four blocks give the first three', [1, 2, 3, 4].map(ts).join('\n'), [['ts 1', 'const a = 1;'], ['ts 2', 'const a = 2;'], ['ts 3', 'const a = 3;']]],
    ['a block without a language', '```\nls -la\n\n```', [['code', 'ls -la\n']]],
    ['a language with symbols and the rest of the line', '```c++ title\nx\n```', [['c++', 'x']]],
    ['no block: the words to say', 'Intro\n**Say:** We ship on *Friday*.\nMore', [['answer', 'We ship on *Friday*.']]],
    ['no block, no say line: marks, bullets and headings go', '# Plan\n- use **bold** and `code`\n* __two__', [['answer', 'Plan\nuse bold and code\ntwo']]],
  ])('%s', (_name, text, want) => {
    expect(insertItems(text).map((i) => [i.label, i.text])).toEqual(want);
  });

  it('sayText drops code blocks and finds the say line in any case', () => {
    expect(sayText('before\n```js\nx\n```\nafter')).toBe('before\n\nafter');
    expect(sayText('**SAY:**  hello there  ')).toBe('hello there');
    expect(codeBlocksOf('no fences')).toEqual([]);
  });
});

describe('the opacity rule', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    [null, 0.72],
    ['', 0.72],
    ['glass', 0.72],
    ['0', 0.72],
    ['-1', 0.72],
    ['5', 1],
    ['0.05', 0.1],
    ['0.456', 0.46],
    ['0.4', 0.4],
  ])('%j → %s', (stored, want) => {
    expect(parseOpacity(stored)).toBe(want);
  });

  it('on/off keys of the wrong form give their defaults', () => {
    localStorage.setItem('trovik-copilot-shine', 'maybe');
    localStorage.setItem('trovik-copilot-halo', 'off');
    expect(readLook()).toEqual({ opacity: 0.72, shine: true, halo: false, blur: true });
  });
});

describe('cue cards in storage', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['not JSON', '{oops', []],
    ['an object', '{"a":1}', []],
    ['entries without a text body', '[{"id":"a","title":"t","body":"x"},{"id":"b","title":"t"},{"id":"c","body":3},null]', ['a']],
  ])('%s', (_name, stored, ids) => {
    localStorage.setItem(CUES_KEY, stored);
    expect(readCues().map((c) => c.id)).toEqual(ids);
  });

  it('a cue without a title takes the first line of its body, and the whole list is written', () => {
    const cue = newCue('  ', '  Step 3\nadd the route ');
    expect(cue.title).toBe('Step 3');
    writeCues([cue]);
    expect(readCues()).toEqual([cue]);
  });
});

describe('bar layout', () => {
  it.each([
    ['the root alone, rounded up, plus 12', 10, 200.2, null, 203],
    ['the menu below the root', 0, 200, 300, 320],
    ['the menu inside the root', 0, 400, 100, 412],
  ])('%s', (_name, top, bottom, menu, want) => {
    expect(barHeight(top, bottom, menu)).toBe(want);
  });
  it.each([
    [undefined, 632],
    [1080, 772],
    [300, 320],
  ])('panel ceiling for a screen of %s px', (avail, want) => {
    expect(panelMaxHeight(avail)).toBe(want);
  });
});

describe('thinking phases and the page wrapper', () => {
  it.each([
    ['screen', 0, 'Capturing your screen…'],
    ['screen', 1400, "Reading what's on it…"],
    ['suggest', 2800, 'Thinking… 2s'],
    ['suggest', 60000, 'Writing… 60s'],
  ])('%s after %s ms', (action, ms, want) => {
    expect(phaseText(action, ms)).toBe(want);
  });

  it('wraps a question with the page, its selection and text', () => {
    const page = { url: 'https://x.test/a', title: '', text: 'Body', selection: 'Sel' };
    expect(withPageContext('Q?', page)).toBe('[Page from the browser: untitled (https://x.test/a)]\nSelected text:\nSel\n\nBody\n\nQuestion: Q?');
    expect(withPageContext('Q?', { ...page, selection: '', title: 'T' })).toBe('[Page from the browser: T (https://x.test/a)]\nBody\n\nQuestion: Q?');
  });
});

describe('relativeCallTime', () => {
  const now = new Date(2026, 5, 15, 18, 0);
  it.each([
    [new Date(2026, 5, 15, 9, 5), 'Today 09:05'],
    [new Date(2026, 5, 14, 23, 59), 'Yesterday 23:59'],
    [new Date(2026, 5, 13, 7, 0), `${new Date(2026, 5, 13).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })} 07:00`],
  ])('%s', (when, want) => {
    expect(relativeCallTime(when.getTime(), now)).toBe(want);
  });
});
