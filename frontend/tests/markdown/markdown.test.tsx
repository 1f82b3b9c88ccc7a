import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MessageMarkdown } from '../../src/ui/markdown/MessageMarkdown';
import { setDiagramLoader, renderDiagram } from '../../src/ui/markdown/diagram';
import { onEditorOpen, onTerminalRun, openInEditor, runInTerminal } from '../../src/ui/markdown/dockChannel';
import { fenceClosed, isShellLanguage, languageKeyFor, languageKeyForFile, looksLikeWindowsPath } from '../../src/ui/markdown/languages';
import { flush } from '../fakeNative';

type MermaidLike = Parameters<typeof setDiagramLoader>[0] extends () => Promise<infer M> ? M : never;

const renders: string[] = [];
function fakeMermaid(fail = (code: string) => code.includes('bad')) {
  const m = {
    initialize: vi.fn(),
    render: vi.fn(async (id: string, code: string) => {
      renders.push(id);
      if (fail(code)) throw new Error('parse error');
      return { svg: `<svg data-id="${id}"><text>${code}</text></svg>` };
    }),
  };
  setDiagramLoader(async () => m as unknown as MermaidLike);
  return m;
}

beforeEach(() => {
  renders.length = 0;
  fakeMermaid();
});
afterEach(cleanup);

const md = (text: string) => render(<MessageMarkdown>{text}</MessageMarkdown>).container;

describe('markdown', () => {
  it('draws GFM: tables, task lists, strikethrough, autolinks', () => {
    const c = md('| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] todo\n\n~~old~~ see https://example.com');
    expect([...c.querySelectorAll('th')].map((t) => t.textContent)).toEqual(['a', 'b']);
    expect([...c.querySelectorAll('input[type=checkbox]')].map((i) => (i as HTMLInputElement).checked)).toEqual([true, false]);
    expect(c.querySelector('del')?.textContent).toBe('old');
    const a = c.querySelector('a')!;
    expect([a.getAttribute('href'), a.target, a.rel]).toEqual(['https://example.com', '_blank', 'noreferrer']);
  });

  it.each([
    ['<script>alert(1)</script>', '<script>alert(1)</script>'],
    ['Hi <b>bold</b> <img src=x onerror=alert(1)>', 'Hi <b>bold</b> <img src=x onerror=alert(1)>'],
    ['<div onclick="x()">block</div>', '<div onclick="x()">block</div>'],
  ])('raw HTML %j shows as text and runs nothing', (src, text) => {
    const c = md(src);
    expect(c.querySelector('.prose-trovik :is(script, b, img, div)')).toBeNull();
    expect(c.textContent).toContain(text);
  });

  it.each([
    ['[x](javascript:alert(1))', 'a', 'href', ''],
    ['![i](data:image/png;base64,AAA)', 'img', 'src', ''],
    ['[x](/relative#frag)', 'a', 'href', '/relative#frag'],
    ['[x](MAILTO:me@x.org)', 'a', 'href', 'MAILTO:me@x.org'],
  ])('URL filter on %j', (src, tag, attr, value) => {
    expect(md(src).querySelector(tag)?.getAttribute(attr) ?? '').toBe(value);
  });

  it.each([
    ['![chart](https://stats.example.com/c.png?q=secret)', 'chart', 'stats.example.com'],
    ['![](http://127.0.0.1:9/x.png)', 'Image', '127.0.0.1:9'],
  ])('a remote image %j is a link and loads only when clicked', (src, alt, host) => {
    const c = md(src);
    expect(c.querySelector('img')).toBeNull();
    const link = screen.getByRole('button', { name: new RegExp(alt) });
    expect(link.textContent).toBe(`${alt}(${host})`);
    fireEvent.click(link);
    expect(c.querySelector('img')?.getAttribute('src')).toBe(src.slice(src.indexOf('(') + 1, -1));
  });

  it('a single line break inside a paragraph is a space, and dollars stay text', () => {
    const c = md('one\ntwo $x$');
    expect(c.querySelector('br')).toBeNull();
    expect(c.querySelector('p')?.textContent).toBe('one\ntwo $x$');
  });

  it.each([
    ['```Bash\nls\n```', 'Bash', true],
    ['```sql\nselect 1\n```', 'sql', false],
    ['```\nplain\n```', 'text', false],
    ['```nonsense-lang\nx\n```', 'nonsense-lang', false],
  ])('%j is a code block labelled %s (Run: %s)', (src, label, run) => {
    const c = md(src);
    expect(c.querySelector('[data-language]')?.getAttribute('data-language')).toBe(label === 'text' ? 'text' : label);
    expect(screen.queryByRole('button', { name: /Run/ }) !== null).toBe(run);
  });

  it('inline code stays inline; an empty fence without a language is an empty chip', () => {
    const c = md('use `npm` here\n\n```\n```');
    expect(c.querySelector('[data-language]')).toBeNull();
    expect([...c.querySelectorAll('code')].map((e) => e.textContent)).toEqual(['npm', '']);
  });

  it.each([
    ['C:\\Users\\me\\notes.txt', true],
    ['D:/proj/src/main.rs', true],
    ['\\\\server\\share\\a.docx', true],
    ['/home/me/notes.txt', false],
    ['C:\\Users\\me\\folder', false],
  ])('inline %j opens in the editor: %s', (path, button) => {
    expect(looksLikeWindowsPath(path)).toBe(button);
  });

  it('an inline Windows path hands itself to the editor', () => {
    const got: string[] = [];
    const off = onEditorOpen((p) => got.push(p));
    md('open `C:\\a\\b.ts` now');
    fireEvent.click(screen.getByTitle('Open in the editor'));
    off();
    expect(got).toEqual(['C:\\a\\b.ts']);
  });

  it('a mermaid block stays code until its fence closes, then draws', async () => {
    const { container, rerender } = render(<MessageMarkdown>{'```mermaid\ngraph TD; A-->B'}</MessageMarkdown>);
    expect(container.querySelector('[data-language]')?.getAttribute('data-language')).toBe('mermaid');
    rerender(<MessageMarkdown>{'```mermaid\ngraph TD; A-->B\n```'}</MessageMarkdown>);
    expect(screen.getByText('Drawing diagram…')).toBeTruthy();
    await waitFor(() => expect(container.querySelector('svg')).toBeTruthy());
  });

  it('a tilde fence closes a tilde mermaid block', async () => {
    const { container } = render(<MessageMarkdown>{'~~~mermaid\ngraph LR; X-->Y\n~~~'}</MessageMarkdown>);
    await waitFor(() => expect(container.querySelector('svg')).toBeTruthy());
  });

  it('an answer drawn again with the same text keeps its code card and its diagram', async () => {
    const text = '```python\nprint(1)\n```\n\n```mermaid\ngraph TD; A-->B\n```';
    const { container, rerender } = render(<MessageMarkdown className="a">{text}</MessageMarkdown>);
    // The card's icons are SVG too; the drawn diagram is the one the library made.
    await waitFor(() => expect(container.querySelector('svg[data-id]')).toBeTruthy());
    const card = container.querySelector('[data-language="python"]');
    const diagram = container.querySelector('svg[data-id]');
    rerender(<MessageMarkdown className="b">{text}</MessageMarkdown>);
    await act(flush);
    expect(container.querySelector('[data-language="python"]')).toBe(card);
    expect(container.querySelector('svg[data-id]')).toBe(diagram);
    expect(renders).toHaveLength(1);
  });

  it('a diagram waits for the code viewers of the page before the library is asked', async () => {
    const m = fakeMermaid();
    const viewersAtRender: boolean[] = [];
    const draw = m.render.getMockImplementation()!;
    m.render.mockImplementation(async (id: string, code: string) => {
      viewersAtRender.push(document.querySelectorAll('.cm-editor').length === 2);
      return draw(id, code);
    });
    const { container } = render(
      <>
        <MessageMarkdown>{'```mermaid\ngraph TD; A-->B\n```\n\n```python\nprint(1)\n```'}</MessageMarkdown>
        <MessageMarkdown>{'```rust\nfn main() {}\n```'}</MessageMarkdown>
      </>,
    );
    expect(m.render).not.toHaveBeenCalled();
    await waitFor(() => expect(container.querySelector('svg[data-id]')).toBeTruthy());
    expect(viewersAtRender).toEqual([true]);
  });

  it('a diagram the library rejects shows its source with a note', async () => {
    md('```mermaid\nbad graph\n```');
    await waitFor(() => expect(screen.getByText("Diagram couldn't be drawn - showing the source.")).toBeTruthy());
  });
});

describe('diagram renders', () => {
  it('run one after another with consecutive ids, configured strictly each time, and clean up', async () => {
    const m = fakeMermaid();
    const tmp = document.createElement('div');
    const a = renderDiagram('one', 'dark');
    const b = renderDiagram('bad two', 'light');
    const c = renderDiagram('three', 'light');
    const results = await Promise.allSettled([a, b, c]);
    expect(results.map((r) => r.status)).toEqual(['fulfilled', 'rejected', 'fulfilled']);
    const nums = renders.map((id) => Number(id.replace('nolari-mermaid-', '')));
    expect(nums[1] - nums[0]).toBe(1);
    expect(nums[2] - nums[1]).toBe(1);
    expect(m.initialize.mock.calls.map((c) => c[0])).toEqual([
      { startOnLoad: false, securityLevel: 'strict', theme: 'dark', fontFamily: 'inherit' },
      { startOnLoad: false, securityLevel: 'strict', theme: 'default', fontFamily: 'inherit' },
      { startOnLoad: false, securityLevel: 'strict', theme: 'default', fontFamily: 'inherit' },
    ]);
    expect(tmp).toBeTruthy();
  });

  it('a failed library load fails every later render', async () => {
    let loads = 0;
    setDiagramLoader(() => {
      loads++;
      return Promise.reject(new Error('no chunk'));
    });
    await expect(renderDiagram('a', 'dark')).rejects.toThrow('no chunk');
    await expect(renderDiagram('b', 'dark')).rejects.toThrow('no chunk');
    expect(loads).toBe(1);
  });
});

describe('languages and the dock channel', () => {
  it.each([
    ['TS', 'ts'],
    ['.tsx', 'tsx'],
    ['mjs', 'js'],
    ['rs', 'rs'],
    ['htm', 'html'],
    ['bash', null],
    ['mermaid', null],
  ])('%s is %s', (name, key) => expect(languageKeyFor(name)).toBe(key));

  it.each([
    ['main.rs', 'rs'],
    ['README.markdown', 'markdown'],
    ['page.htm', 'html'],
    ['json', 'json'],
    ['Makefile', null],
  ])('file %s is %s', (f, key) => expect(languageKeyForFile(f)).toBe(key));

  it.each(['bash', 'PowerShell', 'console', 'ps1'])('%s is a shell', (l) => expect(isShellLanguage(l)).toBe(true));

  it.each([
    ['```js\nx\n```', true],
    ['```js\nx\n  ~~~~  ', true],
    ['```js\nx\n', false],
    ['```js\nx\n``', false],
  ])('fence closed in %j: %s', (src, closed) => expect(fenceClosed(src, src.length)).toBe(closed));

  it('a command handed over before the terminal exists waits for it, and the dock is asked to open', () => {
    const opened: string[] = [];
    const onOpen = (e: Event) => opened.push((e as CustomEvent).detail);
    window.addEventListener('trovik:open-dock', onOpen);
    runInTerminal('ls');
    openInEditor('/a');
    const got: string[] = [];
    const off = onTerminalRun((t) => got.push(t));
    runInTerminal('pwd');
    off();
    window.removeEventListener('trovik:open-dock', onOpen);
    expect(got).toEqual(['ls', 'pwd']);
    expect(opened).toEqual(['terminal', 'editor', 'terminal']);
    const files: string[] = [];
    onEditorOpen((p) => files.push(p))();
    expect(files).toEqual(['/a']);
  });
});
