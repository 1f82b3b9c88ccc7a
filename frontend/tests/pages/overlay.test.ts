import { describe, expect, it } from 'vitest';
import { loadPlainScript } from './plainScript';

type Payload = { context?: Record<string, string>; element?: Record<string, string | null> };
interface Overlay {
  truncate(t: string | null, n: number): string;
  appSummary(p: Payload): string;
  elementSummary(p: Payload): string;
  elementContextForAI(p: Payload): string;
  routeFor(t: string, o: { agentMode: boolean; webChip?: boolean }): 'task' | 'question';
  needsWeb(t: string, o?: { webChip?: boolean }): boolean;
  friendlyError(e: unknown): string;
  renderMarkdown(t: string): string;
  renderInlineRich(t: string): string;
  renderInlineMarkdown(t: string): string;
  readLook(raw: string | null): { alpha: number; shine: boolean; halo: boolean; blur: boolean };
  botBox(raw: string | null): { px: number; bubble: boolean; box: number };
  answerHeight(h: number | undefined): number;
  overlayHeight(natural: number, current: number, max: number, growOnly: boolean): number;
  cleanTitle(t: string | null): string;
  mentionTrigger(t: string): string | null;
  visibleMentions(f: string): { kind: string }[];
  linksIn(t: string): string[];
  cleanUserText(t: string): string;
  relativeTime(iso: string | null | undefined, now?: number): string;
}
const o = loadPlainScript<Overlay>('overlay.js');

const html = (s: string) => {
  const d = document.createElement('div');
  d.innerHTML = s;
  return d;
};

describe('naming what is under the pointer', () => {
  it.each([
    [{ process_name: 'test-window', window_title: 'hover target' }, 'Test-window · hover target'],
    [{ process_name: 'firefox', window_title: 'News — Mozilla Firefox' }, 'Firefox · News — Mozilla'],
    [{ process_name: 'gedit', window_title: 'notes.txt - Gedit' }, 'Gedit · notes.txt'],
    [{ process_name: 'Code.EXE', window_title: '' }, 'Code'],
    [{ process_name: '', window_title: 'Program Manager' }, ''],
    [{ process_name: '', window_title: '  Mail  ' }, 'Mail'],
  ])('appSummary %j is %j', (context, want) => {
    expect(o.appSummary({ context })).toBe(want);
  });

  it.each([
    [{ role: 'button', name: 'Save', value: 'Save', container: 'Toolbar' }, 'button · Save', 'button · Save (in: Toolbar)'],
    [{ role: 'pane', name: 'Zuvavez', value: '42', container: null }, '42', '42'],
    [{ role: '', name: '', value: '', container: 'Sidebar' }, '', '(in: Sidebar)'],
    [{ role: null, name: null, value: null, container: null }, '', ''],
  ])('element %j: summary %j, for the model %j', (element, summary, forAI) => {
    expect(o.elementSummary({ element })).toBe(summary);
    expect(o.elementContextForAI({ element })).toBe(forAI);
  });

  it('truncate cuts to n characters with the ellipsis', () => {
    expect(o.truncate('x'.repeat(61), 60)).toBe('x'.repeat(59) + '…');
    expect(o.truncate('x'.repeat(60), 60)).toBe('x'.repeat(60));
    expect(o.truncate(null, 5)).toBe('');
  });
});

describe('routing', () => {
  it.each([
    ['/live open the mail', false, 'task'],
    ['open the settings', false, 'question'],
    ['', true, 'question'],
    ['open the settings', true, 'task'],
    ['Rename these files', true, 'task'],
    ['how do I open the settings', true, 'question'],
    ['what is this', true, 'question'],
    ['can you tell me what this does', true, 'question'],
    ['the weather in Oslo', true, 'question'],
    ['this thing is broken?', true, 'question'],
    ['tell me about it', true, 'question'],
    ['my report from yesterday', true, 'question'],
    ['the spreadsheet totals', true, 'task'],
    ['opener of bottles', true, 'task'],
    ['openly', true, 'task'],
  ])('%j in %s mode is a %s', (text, agentMode, want) => {
    expect(o.routeFor(text, { agentMode })).toBe(want);
  });

  it('a web chip makes any request a question with web search', () => {
    expect(o.routeFor('open the settings', { agentMode: true, webChip: true })).toBe('question');
    expect(o.needsWeb('open it', { webChip: true })).toBe(true);
  });

  it.each([
    ['what is this error', false],
    ['search for this error', true],
    ['latest news', true],
    ['price of this', true],
    ['best laptop for students', true],
    ['iPhone vs. Pixel', true],
    ['release notes of 2031', true],
    ['explain the pointer', false],
  ])('needsWeb %j is %s', (text, want) => {
    expect(o.needsWeb(text)).toBe(want);
  });
});

describe('friendlyError', () => {
  it.each([
    ['Not signed in', /^You're not signed in/],
    ["Request timed out - the backend didn't respond.", /^Can't reach Nolari Vantor/],
    ['Connection refused', /^Can't reach Nolari Vantor/],
    ['Backend returned an empty response', /^The model didn't respond/],
    ['Reached the step limit', /^That task took more steps/],
    ['daily message limit reached', /^You've hit today's free/],
    ['API key not valid', /Gemini API key is misconfigured/],
    ['RESOURCE_EXHAUSTED', /quota\/billing limit/],
    ['HTTP 429', /^Too many requests/],
    ['Something odd', /^Something odd$/],
  ])('%j', (message, want) => {
    expect(o.friendlyError(message)).toMatch(want);
    expect(o.friendlyError(new Error(message))).toMatch(want);
  });
});

describe('markdown', () => {
  it('tables, numbered lists across blank lines, code blocks, headings', () => {
    const d = html(o.renderMarkdown('# Title\n\n| a | b |\n|:--|--:|\n| 1 | **2** |\n\n1. one\n\n2. two\n\ntext\n3. three\n\n```js\nlet a = "<b>";\n```\n###### Deep'));
    expect(d.querySelector('h2')!.textContent).toBe('Title');
    expect(d.querySelector('h5')!.textContent).toBe('Deep');
    expect([...d.querySelectorAll('td')].map((c) => c.innerHTML)).toEqual(['1', '<strong>2</strong>']);
    const lists = d.querySelectorAll('ol');
    expect(lists[0].querySelectorAll('li')).toHaveLength(2);
    expect(lists[1].getAttribute('start')).toBe('3');
    expect(d.querySelector('.code-head span')!.textContent).toBe('js');
    expect(d.querySelector('pre code')!.textContent).toBe('let a = "<b>";');
  });

  it('raw HTML, scripts and non-web links show as text', () => {
    const d = html(o.renderMarkdown('<script>alert(1)</script> <img src=x onerror=alert(1)>\n[docs](ftp://files) [x](javascript:alert(1))'));
    expect(d.querySelector('script, img')).toBeNull();
    expect(d.querySelector('a')).toBeNull();
    expect(d.textContent).toContain('<script>alert(1)</script>');
  });

  it('links: labelled, bare, the full stop kept', () => {
    const d = html(o.renderInlineRich('[docs](https://a.example/x) and https://b.example/y.'));
    expect([...d.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['docs', 'https://a.example/x'],
      ['https://b.example/y.', 'https://b.example/y.'],
    ]);
  });

  it.each([
    ['a*b*c', 'a*b*c'],
    ['*b*', '<em>b</em>'],
    ['`**x**` ~~y~~', '<code>**x**</code> <del>y</del>'],
  ])('inline %j', (text, want) => {
    expect(o.renderInlineRich(text)).toBe(want);
  });

  it('fences without a closing line take the rest; the compact renderer makes no links or blocks', () => {
    expect(html(o.renderMarkdown('```\nfirst\nsecond')).querySelector('code')!.textContent).toBe('first\nsecond');
    expect(o.renderInlineMarkdown('# `ls` **now** https://x.example')).toBe('# <code>ls</code> <strong>now</strong> https://x.example');
  });
});

describe('look and window sizes', () => {
  it.each([
    ['{"alpha": 0}', { alpha: 10, shine: true, halo: true, blur: true }],
    ['{"alpha": "abc"}', { alpha: 72, shine: true, halo: true, blur: true }],
    ['{"alpha": 55.5, "halo": false}', { alpha: 56, shine: true, halo: false, blur: true }],
    ['{"shine": "no"}', { alpha: 72, shine: true, halo: true, blur: true }],
    ['{"shine": false, "alpha": 400}', { alpha: 100, shine: false, halo: true, blur: true }],
    ['not json', { alpha: 72, shine: true, halo: true, blur: true }],
    ['[1]', { alpha: 72, shine: true, halo: true, blur: true }],
    [null, { alpha: 72, shine: true, halo: true, blur: true }],
  ])('readLook %j', (raw, want) => {
    expect(o.readLook(raw)).toEqual(want);
  });

  it.each([
    [null, 44],
    ['{"size": "xl"}', 44],
    ['{"size": "s"}', 38],
    ['{"size": "l", "bubble": false}', 40],
    ['{"size": "m", "bubble": false}', 32],
    ['nope', 44],
  ])('bot style %j gives a %i px box', (raw, box) => {
    expect(o.botBox(raw).box).toBe(box);
  });

  it('window height: the content plus its chrome, at least 132, within the cap or the current height when growing only', () => {
    expect(o.overlayHeight(300, 700, 480, true)).toBe(314);
    expect(o.overlayHeight(50, 400, 560, false)).toBe(132);
    expect(o.overlayHeight(2000, 400, 560, false)).toBe(560);
    expect(o.overlayHeight(2000, 700, 480, true)).toBe(700);
    expect([o.answerHeight(undefined), o.answerHeight(500), o.answerHeight(800), o.answerHeight(2000)]).toEqual([675, 520, 600, 760]);
  });
});

describe('history texts', () => {
  const HOVER_TITLE = '[ZUVAVEZ HOVER CONTEXT]\nApplication: Files\nThe user is hovering over this on their screen and asks: what is this folder?';
  it.each([
    [HOVER_TITLE, 'what is this folder?'],
    ['', 'Untitled chat'],
    ['   ', 'Untitled chat'],
    [null, 'Untitled chat'],
    ['The user is hovering over this on their screen and asks:', 'Chat'],
    ['x'.repeat(60), 'x'.repeat(46) + '…'],
    ['A plain   title', 'A plain title'],
    ['do it [TASK] rename files', 'rename files'],
  ])('cleanTitle %j is %j', (title, want) => {
    expect(o.cleanTitle(title)).toBe(want);
  });

  it('cleanUserText drops the scaffolding lines and keeps what the user wrote', () => {
    expect(o.cleanUserText('[ZUVAVEZ CONTEXT]\nWindow: x\nCursor position: (1, 2)\nURL: y\nhello\n  [NOTE 2] dropped\nthere')).toBe('hello\nthere');
    expect(o.cleanUserText('Window: kept? no')).toBe('');
  });

  const NOW = Date.parse('2026-12-29T12:00:00Z');
  const ago = (s: number) => new Date(NOW - s * 1000).toISOString();
  it.each([
    [ago(30), 'just now'],
    [ago(90), '2m ago'],
    [ago(3600 * 5), '5h ago'],
    [ago(23 * 3600 + 40 * 60), '1d ago'],
    [ago(-500), 'just now'],
    ['yesterday-ish', 'yesterday-ish'],
    [null, ''],
  ])('relativeTime %j is %j', (iso, want) => {
    expect(o.relativeTime(iso, NOW)).toBe(want);
  });

  it('45 days ago is the plain date', () => {
    expect(o.relativeTime(ago(45 * 86400), NOW)).toBe(new Date(NOW - 45 * 86400 * 1000).toLocaleDateString());
  });
});

describe('mentions and links', () => {
  it.each([
    ['see @scr', 'scr'],
    ['@', ''],
    ['abc@scr', null],
    ['mail me@ x', null],
  ])('typing %j opens the menu with the filter %j', (text, want) => {
    expect(o.mentionTrigger(text)).toBe(want);
  });

  it.each([
    ['scr', ['screen']],
    ['f', ['file']],
    ['x', []],
    ['', ['screen', 'window', 'clipboard', 'file', 'web']],
    ['CLIP', ['clipboard']],
  ])('the filter %j shows %j', (filter, kinds) => {
    expect(o.visibleMentions(filter).map((m) => m.kind)).toEqual(kinds);
  });

  it('the first three web addresses of a question, ending at quotes and brackets', () => {
    expect(o.linksIn('a https://a.example/x) "http://b.example/y" [https://c.example] https://d.example ftp://e')).toEqual([
      'https://a.example/x',
      'http://b.example/y',
      'https://c.example',
    ]);
  });
});
