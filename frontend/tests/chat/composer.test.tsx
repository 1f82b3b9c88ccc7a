import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChatComposer, mentionAt, placeholderFor, withFiles, type ChatComposerProps } from '../../src/main/chat/ChatComposer';
import type { ComposerAttachment } from '../../src/main/chat/types';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
afterEach(() => {
  cleanup();
  native?.uninstall();
  native = undefined;
});

// The fake's webview, with a drag-and-drop source the test drives.
function withDropSource(n: FakeNative) {
  let handler: ((e: { payload: { type: string; paths?: string[] } }) => void) | null = null;
  const wv = window.__TROVIK__!.webview.getCurrentWebview();
  window.__TROVIK__!.webview.getCurrentWebview = () => ({
    ...wv,
    onDragDropEvent: (h: never) => {
      handler = h;
      return Promise.resolve(async () => {
        handler = null;
      });
    },
  });
  return { fire: (payload: { type: string; paths?: string[] }) => handler?.({ payload }), n };
}

function setup(over: Partial<ChatComposerProps> = {}) {
  const onSend = vi.fn();
  const props: ChatComposerProps = {
    variant: 'docked',
    agentMode: true,
    onSetAgentMode: vi.fn(),
    liveMode: 'off',
    onSetLiveMode: vi.fn(),
    onSend,
    busy: false,
    onStop: vi.fn(),
    workspaceRoot: '/w',
    conversations: [],
    projects: [],
    activeProject: null,
    onSelectProject: vi.fn(),
    onAddProject: vi.fn(),
    draftKey: 'composer-test',
    ...over,
  };
  const r = render(<ChatComposer {...props} />);
  const box = screen.getByRole('textbox') as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.change(box, { target: { value: text, selectionStart: text.length } });
  return { ...r, props, onSend, box, type };
}

const chips = () => screen.queryAllByTestId('attachment-chip').map((c) => c.textContent);

describe('composer helpers', () => {
  it.each([
    ['hello @b', { query: 'b', start: 6 }],
    ['@', { query: '', start: 0 }],
    ['mail me@host', null],
    ['@abc def', null],
    ['x @a@b', null],
  ])('%j opens the mention menu as %j', (before, m) => expect(mentionAt(before)).toEqual(m));

  it('adds at most 10 files, skipping ones already attached', () => {
    const paths = Array.from({ length: 12 }, (_, i) => `/d/f${i}.txt`);
    const start: ComposerAttachment[] = [{ id: 'x', kind: 'file', path: '/d/f0.txt', name: 'f0.txt' }];
    const out = withFiles(start, paths);
    expect(out.map((a) => (a.kind === 'file' ? a.name : ''))).toEqual(Array.from({ length: 10 }, (_, i) => `f${i}.txt`));
    expect(withFiles([], ['C:\\Users\\me\\a.docx'])[0]).toMatchObject({ name: 'a.docx' });
  });

  it.each([
    [true, 'screen', { path: '/p', name: 'p' }, 'Tell Nolari what to do on your screen - it watches and acts live…'],
    [true, 'off', { path: '/p', name: 'p' }, 'Ask Nolari to do anything in p…'],
    [true, 'off', null, 'Ask Nolari to do anything…'],
    [false, 'voice', null, 'Ask anything…'],
  ] as const)('placeholder for agent %s, live %s', (agent, live, project, text) => expect(placeholderFor(agent, live, project)).toBe(text));
});

describe('composer', () => {
  it('Enter sends the trimmed text and empties the box; Shift+Enter does not send', () => {
    native = installFakeNative();
    const { box, type, onSend } = setup();
    type('  hello  ');
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('hello', []);
    expect(box.value).toBe('');
  });

  it('while busy an empty box shows Stop, and a typed text goes to the running run', () => {
    native = installFakeNative();
    const { box, type, onSend, props } = setup({ busy: true });
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(props.onStop).toHaveBeenCalled();
    type('more');
    expect(screen.getByRole('button', { name: 'Send' }).title).toBe('Send to the running agent (Enter)');
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('more', []);
  });

  it.each([
    [4001, ['Terminal output'], ''],
    [4000, [], 'x'.repeat(4000)],
  ])('pasting %i characters', (n, expected, inserted) => {
    native = installFakeNative();
    const { box, type } = setup();
    type('kept');
    const text = 'x'.repeat(n);
    const ev = fireEvent.paste(box, { clipboardData: { getData: () => text, items: [] } });
    expect(chips()).toEqual(expected);
    // A paste the composer does not take is left to the browser.
    expect(ev).toBe(inserted !== '');
    expect(box.value).toBe('kept');
    if (n > 4000) expect(screen.getByTestId('attachment-chip').title).toBe('Pasted text (4,001 characters)');
  });

  it('native drops become file chips; the overlay shows while dragging', async () => {
    native = installFakeNative();
    const drop = withDropSource(native);
    setup();
    await act(flush);
    act(() => drop.fire({ type: 'enter' }));
    expect(screen.getByText('Drop to attach documents, images or files')).toBeTruthy();
    act(() => drop.fire({ type: 'drop', paths: ['/home/u/report.pdf', '/home/u/report.pdf', '/home/u/b.txt'] }));
    expect(screen.queryByText('Drop to attach documents, images or files')).toBeNull();
    expect(chips()).toEqual(['report.pdf', 'b.txt']);
  });

  it('the attach dialog adds the chosen files; a cancelled one adds nothing', async () => {
    native = installFakeNative({ 'plugin:dialog|open': () => ['/a/x.md', '/a/y.md'] });
    setup();
    fireEvent.click(screen.getByTitle('Attach'));
    fireEvent.click(screen.getByText('Document or file…'));
    await act(flush);
    expect(chips()).toEqual(['x.md', 'y.md']);
    expect(native.argsOf('plugin:dialog|open')).toEqual([{ options: { multiple: true, title: 'Attach files' } }]);
    native.handlers['plugin:dialog|open'] = () => null;
    fireEvent.click(screen.getByTitle('Attach'));
    fireEvent.click(screen.getByText('Document or file…'));
    await act(flush);
    expect(chips()).toEqual(['x.md', 'y.md']);
  });

  it('Enter in the mention menu chooses the first item and does not send', async () => {
    native = installFakeNative({
      fs_search_files: () => [
        { name: 'src', path: '/w/src', is_dir: true },
        { name: 'build.rs', path: '/w/build.rs', is_dir: false },
      ],
    });
    const { box, type, onSend } = setup({ conversations: [{ id: 'c1', title: 'build notes', message_count: 4 }] });
    type('see @b');
    await act(flush);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['build.rs/w/build.rs', 'build notes4 messages']);
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    expect(chips()).toEqual(['build.rs']);
    expect(box.value).toBe('see ');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(native.argsOf('fs_search_files')).toEqual([{ root: '/w', query: 'b', limit: 12 }]);
  });

  it('a conversation chosen from the menu is attached by id and title', async () => {
    native = installFakeNative({ fs_search_files: () => [] });
    const { box, type } = setup({ conversations: [{ id: 'c1', title: '', message_count: null }] });
    type('@');
    await act(flush);
    expect(screen.getByText('Untitled conversation')).toBeTruthy();
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(chips()).toEqual(['Untitled conversation']);
  });

  it('Escape closes the menu and keeps the text', async () => {
    native = installFakeNative({ fs_search_files: () => [] });
    const { box, type } = setup();
    type('hi @zz');
    await act(flush);
    expect(screen.getByText('No matching files or conversations.')).toBeTruthy();
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(box.value).toBe('hi @zz');
  });

  it('the mode menu sets agent and live mode together', () => {
    native = installFakeNative();
    const { props } = setup();
    fireEvent.click(screen.getByTitle(/Agent acts on your PC/));
    fireEvent.click(screen.getByText('Live + voice'));
    expect(props.onSetAgentMode).toHaveBeenCalledWith(true);
    expect(props.onSetLiveMode).toHaveBeenCalledWith('voice');
    fireEvent.click(screen.getByTitle(/Agent acts on your PC/));
    fireEvent.click(screen.getByText('Chat'));
    expect(props.onSetAgentMode).toHaveBeenLastCalledWith(false);
    expect(props.onSetLiveMode).toHaveBeenLastCalledWith('off');
  });

  it('injected attachments join the list once', () => {
    native = installFakeNative();
    const consumed = vi.fn();
    setup({ injected: [{ id: 'i', kind: 'snippet', text: 'out', title: 'Terminal' }], onInjectedConsumed: consumed });
    expect(chips()).toEqual(['Terminal output']);
    expect(consumed).toHaveBeenCalledTimes(1);
  });
});
