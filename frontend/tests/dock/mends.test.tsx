// The dock's saves, project switches, folder changes and tree edits against
// a stand-in native side.
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Text } from '@codemirror/state';
import { useFileText } from '../../src/RightDock/editor/useFileText';
import { useEditorDoc } from '../../src/RightDock/editor/useEditorDoc';
import { useFolderFollow } from '../../src/RightDock/terminal/useFolderFollow';
import { lineHoldsText } from '../../src/RightDock/terminal/terminalText';
import { FileTree, type FileTreeProps } from '../../src/RightDock/files/FileTree';
import { ChangesPanel } from '../../src/RightDock/changes/ChangesPanel';
import { dockDirty } from '../../src/RightDock/dockDirty';
import { useProjects } from '../../src/main/sidebar/useProjects';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
  native = undefined;
  dockDirty.set('editor', []);
  dockDirty.set('changes', []);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saving', () => {
  it('marks as saved only the text it wrote, with the file\'s CR LF ends', async () => {
    let release: () => void = () => {};
    native = installFakeNative({ fs_write_text_file: () => new Promise<null>((r) => (release = () => r(null))) });
    const { result } = renderHook(() => useFileText());
    act(() => result.current.loaded('a\nb'));
    act(() => result.current.setText('a\nb\nc'));
    let saved: Promise<string | null> = Promise.resolve(null);
    act(() => void (saved = result.current.save('/p/f.txt', true)));
    act(() => result.current.setText('a\nb\nc\nd'));
    await act(async () => {
      release();
      await saved;
    });
    expect(native.argsOf('fs_write_text_file')).toEqual([{ path: '/p/f.txt', content: 'a\r\nb\r\nc' }]);
    expect(result.current.saved).toBe('a\nb\nc');
    expect(result.current.dirty).toBe(true);
  });

  it('the file tab saves the document it wrote, not the keys typed during the write', async () => {
    let release: () => void = () => {};
    native = installFakeNative({ fs_write_text_file: () => new Promise<null>((r) => (release = () => r(null))) });
    const { result } = renderHook(() => useEditorDoc());
    act(() => result.current.loaded('a\nb'));
    expect(result.current.dirty).toBe(false);
    act(() => result.current.setDoc(Text.of(['a', 'b', 'c'])));
    let saved: Promise<string | null> = Promise.resolve(null);
    act(() => void (saved = result.current.save('/p/f.txt', true)));
    act(() => result.current.setDoc(Text.of(['a', 'b', 'c', 'd'])));
    await act(async () => {
      release();
      await saved;
    });
    expect(native.argsOf('fs_write_text_file')).toEqual([{ path: '/p/f.txt', content: 'a\r\nb\r\nc' }]);
    expect([result.current.saved.toString(), result.current.dirty]).toEqual(['a\nb\nc', true]);
    act(() => result.current.setDoc(Text.of(['a', 'b', 'c'])));
    expect(result.current.dirty).toBe(false);
  });

  it('a key whose render has not come yet is dirty at once and is what a save writes', async () => {
    native = installFakeNative({ fs_write_text_file: () => null });
    const { result } = renderHook(() => useEditorDoc());
    act(() => result.current.loaded('a'));
    const doc = result.current;
    // The editor's key renders after the key: nothing has rendered it when Ctrl+S comes.
    doc.setDocSoon(Text.of(['ab']));
    expect([doc.dirty, doc.dirtyNow()]).toEqual([false, true]);
    await act(async () => void (await doc.save('/p/f.txt', false)));
    expect(native.argsOf('fs_write_text_file')).toEqual([{ path: '/p/f.txt', content: 'ab' }]);
    expect(result.current.dirtyNow()).toBe(false);
  });

  it('the text read again from the disk before a key has rendered stays, not the key\'s older text', async () => {
    const { result } = renderHook(() => useEditorDoc());
    act(() => result.current.loaded('a'));
    act(() => {
      result.current.setDocSoon(Text.of(['ab']));
      result.current.reloaded('from disk');
    });
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
    expect([result.current.doc.toString(), result.current.newestDoc().toString(), result.current.dirty]).toEqual(['from disk', 'from disk', false]);
  });

  it('a failed write keeps the text unsaved and gives the error', async () => {
    native = installFakeNative({
      fs_write_text_file: () => {
        throw 'Could not write /p/f.txt: read-only';
      },
    });
    const { result } = renderHook(() => useFileText());
    act(() => result.current.loaded('x'));
    act(() => result.current.setText('y'));
    let error: string | null = null;
    await act(async () => void (error = await result.current.save('/p/f.txt', false)));
    expect(error).toBe('Could not write /p/f.txt: read-only');
    expect(result.current.dirty).toBe(true);
  });
});

describe('switching the project with unsaved dock tabs', () => {
  beforeEach(() => {
    localStorage.setItem('trovik-projects', JSON.stringify([{ path: '/w/a', name: 'a' }, { path: '/w/b', name: 'b' }]));
    localStorage.setItem('trovik-active-project', '/w/a');
  });

  it.each([
    [['x.ts'], [], 'x.ts has unsaved changes. Switch the project anyway?'],
    [['x.ts', 'y.md'], [], '2 tabs have unsaved changes. Switch the project anyway?'],
    [[], ['w.txt'], 'w.txt has unsaved changes. Switch the project anyway?'],
    [['x.ts'], ['w.txt'], '2 tabs have unsaved changes. Switch the project anyway?'],
  ])('asks for editor tabs %j and the Changes file %j; declined, nothing changes', async (editor, changes, question) => {
    native = installFakeNative({ fs_home_dir: () => '/home/u' });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    dockDirty.set('editor', editor);
    dockDirty.set('changes', changes);
    const { result } = renderHook(() => useProjects());
    await act(flush);
    act(() => result.current.selectProject('/w/b'));
    act(() => result.current.selectProject(null));
    act(() => result.current.addPath('/w/c'));
    act(() => result.current.removeProject('/w/a'));
    expect(confirm.mock.calls.map((c) => c[0])).toEqual([question, question, question, question]);
    expect(result.current.root).toBe('/w/a');
    expect(result.current.projects).toHaveLength(2);
  });

  it('asks nothing when the active path stays, or when the chooser is cancelled', async () => {
    native = installFakeNative({ fs_home_dir: () => '/home/u', 'plugin:dialog|open': () => null });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    dockDirty.set('editor', ['x.ts']);
    const { result } = renderHook(() => useProjects());
    act(() => result.current.selectProject('/w/a'));
    act(() => result.current.addPath('/W/A'));
    act(() => result.current.removeProject('/w/b'));
    await act(async () => void (await result.current.addFolder()));
    expect(confirm).not.toHaveBeenCalled();
    act(() => result.current.selectProject(null));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(result.current.root).toBe('/home/u');
  });
});

describe('the folder change typed into a terminal', () => {
  function Follow({ cwd, busy, typed = { current: false } }: { cwd: string; busy: { current: boolean }; typed?: { current: boolean } }) {
    const running = useRef(true);
    const startedIn = useRef<string | null>('/w/a');
    const kind = useRef('bash');
    useFolderFollow('t1', cwd, running, startedIn, kind, typed, (text) => native?.handlers.written?.({ text }));
    void busy;
    return null;
  }

  it('waits while the shell runs a program, asking every 1.5 s, then writes the latest folder once', async () => {
    vi.useFakeTimers();
    const busy = { current: true };
    const written: string[] = [];
    native = installFakeNative({ pty_busy: () => ({ t1: busy.current }), written: (a) => void written.push(String(a.text)) });
    const view = render(<Follow cwd="/w/b" busy={busy} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
    expect(native.argsOf('pty_busy')).toHaveLength(2);
    view.rerender(<Follow cwd="/w/it's" busy={busy} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(3100)));
    expect(written).toEqual([]);
    busy.current = false;
    await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
    expect(written).toEqual(["cd '/w/it'\\''s'\r"]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(written).toHaveLength(1);
    for (const args of native.argsOf('pty_busy')) expect(args).toEqual({ ids: ['t1'] });
  });

  it('an idle shell gets the line at once; back in its own folder it gets none', async () => {
    const written: string[] = [];
    native = installFakeNative({ pty_busy: () => ({ t1: false }), written: (a) => void written.push(String(a.text)) });
    const view = render(<Follow cwd="/w/b" busy={{ current: false }} />);
    await act(flush);
    view.rerender(<Follow cwd="/w/b" busy={{ current: false }} />);
    await act(flush);
    expect(written).toEqual(["cd '/w/b'\r"]);
  });

  it('a half-typed line keeps the folder change waiting until the line is sent or cleared', async () => {
    vi.useFakeTimers();
    const typed = { current: true };
    const written: string[] = [];
    native = installFakeNative({ pty_busy: () => ({ t1: false }), written: (a) => void written.push(String(a.text)) });
    render(<Follow cwd="/w/b" busy={{ current: false }} typed={typed} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(3100)));
    expect(written).toEqual([]);
    expect(native.argsOf('pty_busy').length).toBeGreaterThanOrEqual(3);
    typed.current = false;
    await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
    expect(written).toEqual(["cd '/w/b'\r"]);
  });
});

describe('what the input line holds', () => {
  it.each([
    [false, 'rm -rf build', true],
    [false, 'ls\r', false],
    [true, '', true],
    [true, '\x03', false],
    [true, '\x15', false],
    [true, '\x7f', true],
    [false, 'make\rgit st', true],
    [false, '\x1b[A', true],
    [true, 'echo hi\n', false],
  ])('typed before %j, then %j: holds text %j', (before, data, want) => expect(lineHoldsText(before, data)).toBe(want));
});

describe('the file tree', () => {
  const listing: Record<string, { name: string; path: string; is_dir: boolean }[]> = {
    '/p': [
      { name: 'src', path: '/p/src', is_dir: true },
      { name: 'readme.md', path: '/p/readme.md', is_dir: false },
    ],
    '/p/src': [{ name: 'main.ts', path: '/p/src/main.ts', is_dir: false }],
  };
  const props = (over: Partial<FileTreeProps> = {}): FileTreeProps => ({
    root: '/p',
    visible: true,
    activePath: null,
    onOpenFile: vi.fn(),
    onPathChanged: vi.fn(),
    compareBase: null,
    onSelectForCompare: vi.fn(),
    onCompareWith: vi.fn(),
    reveal: null,
    ...over,
  });

  it('lists folders first, expands one and searches once 120 ms after the last key', async () => {
    native = installFakeNative({
      fs_list_dir: (a) => listing[String(a.path)] ?? [],
      fs_search_files: () => [
        { name: 'src', path: '/p/src', is_dir: true },
        { name: 'main.ts', path: '/p/src/main.ts', is_dir: false },
      ],
    });
    const p = props();
    render(<FileTree {...p} />);
    await act(flush);
    expect(screen.getAllByRole('button').filter((b) => b.dataset.path).map((b) => b.textContent)).toEqual(['src', 'readme.md']);
    fireEvent.click(screen.getByTitle('/p/src'));
    await act(flush);
    expect(screen.getByTitle('/p/src/main.ts')).toBeTruthy();
    vi.useFakeTimers();
    const box = screen.getByLabelText('Go to file');
    for (const q of ['m', 'ma', 'mai']) fireEvent.change(box, { target: { value: q } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(130)));
    expect(native.argsOf('fs_search_files')).toEqual([{ root: '/p', query: 'mai', limit: 50 }]);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['main.tssrc/main.ts']);
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(p.onOpenFile).toHaveBeenCalledWith('/p/src/main.ts');
  });

  it('a name with a forbidden character sends no command and no refresh; the box stays and names the character', async () => {
    native = installFakeNative({ fs_list_dir: (a) => listing[String(a.path)] ?? [], fs_create_file: () => null });
    render(<FileTree {...props()} />);
    await act(flush);
    const lists = native.argsOf('fs_list_dir').length;
    fireEvent.click(screen.getByTitle('New file'));
    const input = screen.getByPlaceholderText('File name, e.g. notes.md');
    fireEvent.change(input, { target: { value: 'x:y' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(flush);
    expect(native.argsOf('fs_create_file')).toEqual([]);
    expect(native.argsOf('fs_list_dir')).toHaveLength(lists);
    expect(screen.getByTestId('name-box-hint').textContent).toBe("A name can't contain :");
    fireEvent.blur(input);
    await act(flush);
    expect(screen.queryByTestId('name-box')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('"x:y" can\'t be used: a name can\'t contain :');
    expect(native.argsOf('fs_create_file')).toEqual([]);
  });

  it('delete asks the truth and closes the tab through onPathChanged', async () => {
    native = installFakeNative({ fs_list_dir: (a) => listing[String(a.path)] ?? [], fs_delete: () => null });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const p = props();
    render(<FileTree {...p} />);
    await act(flush);
    fireEvent.contextMenu(screen.getByTitle('/p/readme.md'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    await act(flush);
    expect(confirm).toHaveBeenCalledWith('Delete "readme.md" for good? This can\'t be undone.');
    expect(native.argsOf('fs_delete')).toEqual([{ path: '/p/readme.md' }]);
    expect(p.onPathChanged).toHaveBeenCalledWith('/p/readme.md', null);
  });
});

describe('the changes list', () => {
  it('shows each file with its status word and counts', async () => {
    native = installFakeNative({
      git_status: () => [
        { path: 'a.txt', status: 'M', additions: 2, deletions: 1 },
        { path: 'new.txt', status: '??', additions: 0, deletions: 0 },
        { path: 'gone.txt', status: 'D', additions: 0, deletions: 3 },
      ],
    });
    render(<ChangesPanel root="/r" visible />);
    await act(flush);
    expect(screen.getByTestId('changes-count').textContent).toBe('3 changed files');
    expect(screen.getAllByTestId('change-row').map((r) => r.textContent)).toEqual(['a.txtModified+2-1', 'new.txtUntracked', 'gone.txtDeleted-3']);
  });

  it('a failed status shows git\'s text', async () => {
    native = installFakeNative({
      git_status: () => {
        throw 'fatal: not a git repository';
      },
    });
    render(<ChangesPanel root="/r" visible />);
    await act(flush);
    expect(screen.getByText('fatal: not a git repository')).toBeTruthy();
  });
});
