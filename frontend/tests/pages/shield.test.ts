import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPlainScript } from './plainScript';

interface Shield {
  setStep(doc: Document, kind: string | null, message: string | null): void;
  start(doc: Document, api: unknown): void;
}
const shield = loadPlainScript<Shield>('shield.js');
const PAGE = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'shield.html'), 'utf8');

function mountPage() {
  const parsed = new DOMParser().parseFromString(PAGE, 'text/html');
  document.body.replaceWith(document.importNode(parsed.body, true));
}
const step = () => document.getElementById('bar-step')!.textContent;
const pauseShown = () => !document.getElementById('bar-pause')!.hidden;

function fakeApi() {
  const listeners = new Map<string, (m: { payload: unknown }) => void>();
  const invoke = vi.fn(() => Promise.reject('no runs'));
  const hide = vi.fn(() => Promise.reject('gone'));
  return {
    api: {
      core: { invoke },
      event: { listen: (name: string, fn: (m: { payload: unknown }) => void) => (listeners.set(name, fn), Promise.resolve(() => {})) },
      window: { getCurrentWindow: () => ({ hide }) },
    },
    emit: (name: string, payload: unknown) => listeners.get(name)!({ payload }),
    invoke,
    hide,
  };
}

beforeEach(mountPage);

describe('banner step line', () => {
  it.each([
    ['tool', 'x'.repeat(100), 'x'.repeat(71) + '…'],
    ['tool', 'y'.repeat(72), 'y'.repeat(72)],
    ['tool', 'Click\tthe\n\n  Save   button ', 'Click the Save button'],
    ['tool-result', '', 'Checking the result'],
    ['confirm', '  ', 'Waiting for your approval'],
    ['mystery', '', 'Working'],
    [null, null, 'Working'],
    ['tool', '<b>bold</b>', '<b>bold</b>'],
  ])('kind %s with %j shows %j', (kind, message, shown) => {
    shield.setStep(document, kind, message);
    expect(step()).toBe(shown);
    expect(document.body.dataset.kind).toBe(kind ?? '');
    expect(document.getElementById('bar-step')!.children).toHaveLength(0);
  });

  it.each([
    ['thinking', 'Waiting until you finish typing', true],
    ['thinking', 'WAITING for YOU', true],
    ['thinking', 'Waiting. Then you…', false],
    ['tool', 'Waiting until you finish typing', false],
  ])('kind %s with %j shows the waiting note: %s', (kind, message, shown) => {
    shield.setStep(document, kind, message);
    expect(pauseShown()).toBe(shown);
  });
});

describe('banner events and buttons', () => {
  it('mirrors "shield-show" and progress of any run, ignores progress without a source', () => {
    const f = fakeApi();
    shield.start(document, f.api);
    expect(step()).toBe('Starting…');
    f.emit('shield-show', { source: 'main', task: 'Rename my photos' });
    expect([step(), document.body.dataset.kind]).toEqual(['Task: Rename my photos', 'plan']);
    f.emit('shield-show', { source: 'main', task: '' });
    expect(step()).toBe('Starting…');
    f.emit('agent-progress', { source: 'overlay:1', kind: 'tool', message: 'Typing' });
    expect(step()).toBe('Typing');
    f.emit('agent-progress', { kind: 'tool', message: 'Nobody’s' });
    expect(step()).toBe('Typing');
    f.emit('agent-progress', { source: 'main', kind: 'done', message: 'All finished with the photos' });
    expect([step(), document.body.dataset.kind]).toEqual(['Done', 'done']);
  });

  it('Stop cancels every run without waiting and shows "Stopping…" even when the call fails; Escape does the same', async () => {
    const f = fakeApi();
    shield.start(document, f.api);
    f.emit('agent-progress', { source: 'main', kind: 'tool', message: 'Typing' });
    document.getElementById('bar-stop')!.click();
    expect(f.invoke).toHaveBeenCalledWith('agent_cancel_all');
    expect([step(), document.body.dataset.kind]).toEqual(['Stopping…', 'done']);
    await Promise.resolve();
    expect(step()).toBe('Stopping…');

    f.emit('agent-progress', { source: 'main', kind: 'tool', message: 'Typing' });
    f.emit('shield-stopping', null);
    expect([step(), document.body.dataset.kind]).toEqual(['Stopping…', 'done']);
  });

  it('the hide button hides the window; a failure is ignored', () => {
    const f = fakeApi();
    shield.start(document, f.api);
    document.getElementById('bar-hide')!.click();
    expect(f.hide).toHaveBeenCalledOnce();
  });

  it('the bar is the drag region and holds no nested one', () => {
    const bar = document.getElementById('bar')!;
    expect(bar.hasAttribute('data-trovik-drag-region')).toBe(true);
    expect(bar.querySelector('[data-trovik-drag-region]')).toBeNull();
  });
});
