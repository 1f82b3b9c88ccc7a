// The overlay page's script in a document with a fake native side.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PAGE = readFileSync(join(ROOT, 'overlay.html'), 'utf8');
const SCRIPT = readFileSync(join(ROOT, 'static', 'overlay.js'), 'utf8');

const HOVER = {
  x: 10,
  y: 20,
  context: { x: 10, y: 20, window_title: 'hover target', process_name: 'test-window', class_name: '' },
  element: { name: '', value: '', role: '', container: '', hwnd: 0 },
};

type Listener = (m: { payload: unknown }) => void;

function startPage(handlers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>) {
  const parsed = new DOMParser().parseFromString(PAGE, 'text/html');
  document.body.replaceWith(document.importNode(parsed.body, true));
  const listeners = new Map<string, Listener>();
  const calls: [string, Record<string, unknown>][] = [];
  (window as unknown as { __TROVIK__: unknown }).__TROVIK__ = {
    core: {
      invoke: (cmd: string, args: Record<string, unknown>) => {
        calls.push([cmd, args]);
        return handlers[cmd] ? handlers[cmd](args) : Promise.resolve(null);
      },
    },
    event: { listen: (name: string, fn: Listener) => (listeners.set(name, fn), Promise.resolve(() => {})) },
    window: { getCurrentWindow: () => ({ startDragging: () => Promise.resolve() }) },
  };
  new Function(SCRIPT)();
  return { emit: (name: string, payload: unknown) => listeners.get(name)!({ payload }), calls };
}

const $ = (id: string) => document.getElementById(id)! as HTMLInputElement;
const flush = async () => {
  for (let i = 0; i < 60; i++) await Promise.resolve();
};
const press = (key: string) => document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

async function ask(text: string) {
  $('question').value = text;
  $('question').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => setTimeout(() => fn(0), 16));
  Element.prototype.scrollIntoView = () => {};
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('overlay page', () => {
  it('a dwell names the window on the pill; the pill hides itself after 4.5 s', async () => {
    const page = startPage({});
    await flush();
    page.emit('hover-dwell', HOVER);
    expect($('pill').hidden).toBe(false);
    expect($('pill').title).toBe('Ask Nolari about Test-window · hover target');
    vi.advanceTimersByTime(4400);
    expect($('pill').hidden).toBe(false);
    vi.advanceTimersByTime(200);
    expect($('pill').hidden).toBe(true);
    expect(page.calls.map((c) => c[0])).toContain('hide_overlay');
    expect(page.calls.find((c) => c[0] === 'overlay_pill_size')![1]).toEqual({ width: 54, height: 54 });
  });

  it('a plain ask past 55 s ends with the "Can\'t reach" text and unlocks the panel', async () => {
    const page = startPage({ ask_about_hover: () => new Promise(() => {}) });
    await flush();
    page.emit('hover-dwell', HOVER);
    $('pill').click();
    await ask('what is this?');
    expect(page.calls.find((c) => c[0] === 'ask_about_hover')![1]).toMatchObject({
      question: 'what is this?',
      appName: 'test-window',
      windowTitle: 'hover target',
      elementText: null,
      webSearch: false,
      extraContext: null,
      imageDataUrl: null,
      targetHwnd: 0,
    });
    expect([$('thinking').hidden, $('question').readOnly]).toEqual([false, true]);
    vi.advanceTimersByTime(55000);
    await flush();
    expect(document.querySelector('.error-box')!.textContent).toContain("Can't reach Nolari Vantor.");
    expect([$('thinking').hidden, $('question').readOnly, ($('btn-ask') as unknown as HTMLButtonElement).disabled]).toEqual([true, false, false]);
  });

  it('a panel reopened while an ask is pending shows the asking state; Escape does nothing until the answer lands', async () => {
    let answer!: (v: unknown) => void;
    const page = startPage({ ask_about_hover: () => new Promise((r) => (answer = r)) });
    await flush();
    page.emit('hover-dwell', HOVER);
    $('pill').click();
    await ask('what is this?');
    $('btn-close').click();
    expect($('panel').hidden).toBe(true);
    // The pill of a dwell meanwhile hides itself as usual.
    page.emit('hover-dwell', HOVER);
    expect($('pill').hidden).toBe(false);
    vi.advanceTimersByTime(4500);
    expect($('pill').hidden).toBe(true);
    page.emit('hover-dwell', HOVER);
    page.emit('trigger-ask', HOVER);
    await flush();
    expect([$('panel').hidden, $('thinking').hidden, $('question').readOnly]).toEqual([false, false, true]);
    expect(($('btn-analyze') as unknown as HTMLButtonElement).disabled).toBe(true);
    // A second ask cannot start under the first.
    await ask('and this?');
    expect(page.calls.filter((c) => c[0] === 'ask_about_hover')).toHaveLength(1);
    press('Escape');
    expect($('panel').hidden).toBe(false);
    answer({ text: '**bold** <b>raw</b>', conversation_id: 'c1' });
    await flush();
    expect(document.querySelector('.answer-text')!.innerHTML).toBe('<p><strong>bold</strong> &lt;b&gt;raw&lt;/b&gt;</p>');
    expect($('thinking').hidden).toBe(true);
    press('Escape');
    expect($('panel').hidden).toBe(true);
  });

  it('a task runs with its own source; steering, a pinned confirmation answered by Enter on Allow, Stop and the queued follow-up', async () => {
    let finish!: (v: unknown) => void;
    const page = startPage({
      agent_run: () => new Promise((r) => (finish = r)),
      agent_steer: (a) => Promise.resolve(a.text === 'also the videos'),
    });
    await flush();
    page.emit('hover-dwell', HOVER);
    $('pill').click();
    await ask('rename my photos');
    vi.advanceTimersByTime(20);
    await flush();
    expect(page.calls.find((c) => c[0] === 'agent_run')![1]).toMatchObject({ task: 'rename my photos', source: 'overlay:1', autonomous: true });
    page.emit('agent-progress', { source: 'overlay:1', kind: 'tool', message: 'Opening **Files**' });
    page.emit('agent-progress', { source: 'main', kind: 'tool', message: 'elsewhere' });
    expect(document.querySelector('.run-label')!.textContent).toBe('Opening Files');
    expect(document.querySelectorAll('.step:not(.placeholder)')).toHaveLength(1);
    expect(document.querySelector('.run-meta')!.textContent).toMatch(/ · 1 step$/);

    page.emit('agent-progress', { source: 'overlay:1', kind: 'confirm', message: '<i>Delete</i> 3 files?', request_id: 'r-1' });
    expect(document.querySelector('.confirm-text')!.textContent).toBe('🔒 <i>Delete</i> 3 files?');
    // Enter away from Allow (the input, the page) never approves.
    press('Enter');
    await flush();
    expect(page.calls.filter((c) => c[0] === 'agent_confirm')).toEqual([]);
    document.querySelector<HTMLButtonElement>('#confirm-host button')!.focus();
    press('Enter');
    await flush();
    expect(page.calls.find((c) => c[0] === 'agent_confirm')![1]).toEqual({ requestId: 'r-1', approved: true });
    expect($('panel').hidden).toBe(false);

    await ask('also the videos');
    await ask('then zip them');
    expect([...document.querySelectorAll('.steer-line')].map((l) => l.textContent)).toEqual([
      'You: also the videos',
      'Queued for after this task: then zip them',
    ]);
    press('Escape');
    expect(page.calls.find((c) => c[0] === 'agent_cancel')![1]).toEqual({ source: 'overlay:1' });

    finish({ text: 'Renamed.', conversation_id: null });
    for (const ms of [20, 100, 20]) {
      await flush();
      vi.advanceTimersByTime(ms);
    }
    await flush();
    expect(document.querySelector('.run-label')!.textContent).toBe('Done');
    const runs = page.calls.filter((c) => c[0] === 'agent_run');
    expect(runs.map((c) => [c[1].task, c[1].source])).toEqual([
      ['rename my photos', 'overlay:1'],
      ['then zip them', 'overlay:2'],
    ]);
  });

  it('history lists cleaned titles; picking one makes it the conversation and shows its transcript; a task blocks it', async () => {
    const page = startPage({
      get_conversations: () =>
        Promise.resolve([
          { id: 'c1', title: 'The user is hovering over this on their screen and asks: <b>why</b>?', updated_at: new Date(Date.now() - 90000).toISOString() },
          { id: 'c2', title: '', created_at: 'not a time' },
        ]),
      get_conversation_messages: () =>
        Promise.resolve([
          { role: 'user', content: 'Application: x\nasks: why?' },
          { role: 'assistant', content: '   ' },
          { role: 'assistant', content: '**because**' },
        ]),
    });
    await flush();
    page.emit('hover-dwell', HOVER);
    $('pill').click();
    $('btn-history').click();
    await flush();
    const items = [...document.querySelectorAll('.history-item')].map((b) => [b.querySelector('.history-title')!.textContent, b.querySelector('.history-time')!.textContent]);
    expect(items).toEqual([
      ['<b>why</b>?', '2m ago'],
      ['Untitled chat', 'not a time'],
    ]);
    (document.querySelector('.history-item') as HTMLButtonElement).click();
    expect($('answer').textContent).toBe('Loading “<b>why</b>?”…');
    await flush();
    expect(page.calls.filter((c) => /conversation/.test(c[0])).map((c) => [c[0], c[1]])).toEqual([
      ['get_conversations', { limit: 25 }],
      ['set_conversation_id', { id: 'c1' }],
      ['get_conversation_messages', { id: 'c1', limit: 40 }],
    ]);
    expect([...document.querySelectorAll('.msg')].map((m) => [m.querySelector('.msg-who')!.textContent, m.querySelector('.msg-text')!.innerHTML])).toEqual([
      ['You', '<p>why?</p>'],
      ['Nolari', '<p><strong>because</strong></p>'],
    ]);
    // The transcript replaces the list.
    expect($('history-panel').hidden).toBe(true);
  });

  it('"@scr" and Enter attach the screen; the ask sends its picture and no text; a failing mention becomes a note', async () => {
    const page = startPage({
      resolve_mention: (a) =>
        a.kind === 'screen'
          ? Promise.resolve({ label: 'Screen', text: '', image_data_url: 'data:image/png;base64,AAAA' })
          : Promise.reject('Clipboard is empty'),
    });
    await flush();
    page.emit('hover-dwell', HOVER);
    $('pill').click();
    const input = $('question');
    input.value = 'see @scr';
    input.dispatchEvent(new Event('input'));
    expect([...document.querySelectorAll('.mention-name')].map((m) => m.textContent)).toEqual(['🖵 @screen']);
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(input.value).toBe('see ');
    expect($('mention-menu').hidden).toBe(true);
    expect($('chips').textContent).toContain('Screen');
    await ask('what is on it?');
    expect(page.calls.find((c) => c[0] === 'ask_about_hover')![1]).toMatchObject({
      imageDataUrl: 'data:image/png;base64,AAAA',
      extraContext: null,
    });
    expect($('chips').hidden).toBe(true);
    expect(document.querySelector('.turn-chips')!.textContent).toContain('Screen');
    await flush();

    input.value = '@clip';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await ask('and this?');
    expect(page.calls.filter((c) => c[0] === 'ask_about_hover')[1][1]).toMatchObject({
      question: 'and this?',
      extraContext: '[clipboard could not be attached: Clipboard is empty]',
      imageDataUrl: null,
    });
  });
});
