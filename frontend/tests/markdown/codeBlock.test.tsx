import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { languageSupportFor, languageSupportForFile } from '../../src/ui/markdown/codeEditor';
import { afterCodeViewers, CodeBlock, CodeViewersWhenSeen } from '../../src/ui/markdown/CodeBlock';
import { onTerminalRun } from '../../src/ui/markdown/dockChannel';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('code viewer', () => {
  it.each([
    ['a\nb\nc', false],
    ['a\nb\nc\nd', true],
  ])('%j has line numbers: %s', async (code, numbered) => {
    const { container } = render(<CodeBlock code={code} language="ts" />);
    await waitFor(() => expect(container.querySelector('.cm-editor')).toBeTruthy());
    expect(!!container.querySelector('.cm-lineNumbers')).toBe(numbered);
    expect(container.querySelector('.cm-content')?.getAttribute('contenteditable')).toBe('false');
  });

  it('highlights a known language and leaves an unknown one plain', async () => {
    const { container } = render(<CodeBlock code={'const x = "s";'} language="typescript" />);
    await waitFor(() => expect(container.querySelector('.cm-line span')).toBeTruthy());
    expect(languageSupportFor('sql')).toEqual([]);
    expect(languageSupportFor('klingon')).toEqual([]);
    expect(languageSupportForFile('main.RS')).toHaveLength(1);
    const plain = render(<CodeBlock code="select 1" language="sql" />);
    await waitFor(() => expect(plain.container.querySelector('.cm-line')).toBeTruthy());
    expect(plain.container.querySelector('.cm-line span')).toBeNull();
  });

  it('Run hands the code to the terminal', async () => {
    const got: string[] = [];
    const off = onTerminalRun((t) => got.push(t));
    render(<CodeBlock code="ls -la" language="sh" />);
    fireEvent.click(screen.getByRole('button', { name: /Run/ }));
    off();
    await act(async () => {});
    expect(got).toEqual(['ls -la']);
  });
});

describe('code viewers built when seen', () => {
  // An observer the test drives: which cards are watched (the viewers watch
  // their own boxes too), and which show.
  function stubObserver() {
    const watched = new Map<Element, (entries: Partial<IntersectionObserverEntry>[]) => void>();
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(private cb: (entries: Partial<IntersectionObserverEntry>[]) => void) {}
        observe = (el: Element) => void watched.set(el, this.cb);
        unobserve = (el: Element) => void watched.delete(el);
        disconnect() {}
      },
    );
    return {
      cards: () => [...watched.keys()].filter((el) => el.hasAttribute('data-language') && !el.closest('.cm-editor')),
      show: (el: Element) => act(() => watched.get(el)?.([{ target: el, isIntersecting: true }])),
    };
  }

  it('a card out of view keeps its plain text, holds back no later work, and gets its viewer once it shows', async () => {
    const io = stubObserver();
    const { container } = render(
      <CodeViewersWhenSeen.Provider value>
        <CodeBlock code="const far = 1;" language="ts" />
      </CodeViewersWhenSeen.Provider>,
    );
    let later = false;
    afterCodeViewers(() => (later = true));
    await waitFor(() => expect(later).toBe(true));
    expect([container.querySelector('.cm-editor'), container.querySelector('pre')?.textContent]).toEqual([null, 'const far = 1;']);
    expect(io.cards()).toHaveLength(1);
    io.show(io.cards()[0]);
    await waitFor(() => expect(container.querySelector('.cm-editor')).toBeTruthy());
    expect(io.cards()).toHaveLength(0);
  });

  it('outside such a page a card builds its viewer at once and watches nothing', async () => {
    const io = stubObserver();
    const { container } = render(<CodeBlock code="const near = 1;" language="ts" />);
    await waitFor(() => expect(container.querySelector('.cm-editor')).toBeTruthy());
    expect(io.cards()).toHaveLength(0);
  });
});
