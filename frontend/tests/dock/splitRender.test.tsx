// What a key in the Split view renders: the editor side only, while the
// preview beside it waits for the typing to pause.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { createElement, type ComponentProps } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../fakeNative';
import { FileEditor } from '../../src/RightDock/editor/FileEditor';

// Counts each render of a preview section, passing it on to the real renderer.
const sectionRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../src/ui/markdown/MessageMarkdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/ui/markdown/MessageMarkdown')>();
  function CountedMarkdown(props: ComponentProps<typeof real.MessageMarkdown>) {
    sectionRenders.count++;
    return createElement(real.MessageMarkdown, props);
  }
  return { ...real, MessageMarkdown: CountedMarkdown };
});

let native: FakeNative | undefined;
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  native?.uninstall();
});

const NOTES = ['# One', 'first words', '## Two', 'second words', '## Three', 'third words'].join('\n\n');

it('a key in Split renders none of the preview, which follows once the typing pauses', async () => {
  native = installFakeNative({
    fs_file_info: () => ({ size: NOTES.length, kind: 'text', crlf: false, modified_ms: 1, invalid_utf8_bytes: 0 }),
    fs_read_text_file: () => NOTES,
  });
  const { container } = render(<FileEditor path="/p/notes.md" root="/p" active onDirtyChange={() => {}} onAskAI={() => {}} />);
  fireEvent.click(await screen.findByRole('radio', { name: 'Split' }));
  await waitFor(() => expect(container.querySelector('.cm-editor')).toBeTruthy());
  const preview = () => container.querySelector('[data-testid="markdown-preview"]')?.textContent ?? '';
  expect(preview()).toContain('third words');
  const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;

  // The keys come 20 ms apart on a clock of the test's own, so a slow
  // machine's pauses are not the typing's.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  sectionRenders.count = 0;
  for (const key of 'more') {
    const end = view.state.doc.length;
    // The status renders in a task of its own after the key's handling.
    await act(async () => {
      view.dispatch({ changes: { from: end, insert: key }, selection: { anchor: end + 1 } });
      await vi.advanceTimersByTimeAsync(20);
    });
  }
  // The editor side follows every key.
  expect(screen.getByText(/^Ln/).textContent).toBe('Ln 11, Col 16');
  expect(sectionRenders.count).toBe(0);

  await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
  vi.useRealTimers();
  // Generous: a loaded machine renders the sections slowly.
  await waitFor(() => expect(preview()).toContain('third wordsmore'), { timeout: 10000 });
  // The count sees the preview when it does render.
  expect(sectionRenders.count).toBeGreaterThan(0);
});
