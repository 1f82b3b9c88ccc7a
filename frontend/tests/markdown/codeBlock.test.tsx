import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { languageSupportFor, languageSupportForFile } from '../../src/main/markdown/codeEditor';
import { CodeBlock } from '../../src/main/markdown/CodeBlock';
import { onTerminalRun } from '../../src/main/markdown/dockChannel';

afterEach(cleanup);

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
