// The read-only code viewer's editor setup, loaded on first code block.
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { markdown } from '@codemirror/lang-markdown';
import { python } from '@codemirror/lang-python';
import { rust } from '@codemirror/lang-rust';
import { bracketMatching, defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { EditorState, type Extension } from '@codemirror/state';
import { oneDarkHighlightStyle } from '@codemirror/theme-one-dark';
import { drawSelection, EditorView, keymap, lineNumbers } from '@codemirror/view';
import { languageKeyFor, languageKeyForFile } from './languages';

export function languageSupportFor(name: string): Extension[] {
  switch (languageKeyFor(name)) {
    case 'js':
    case 'javascript':
      return [javascript()];
    case 'jsx':
      return [javascript({ jsx: true })];
    case 'ts':
    case 'typescript':
      return [javascript({ typescript: true })];
    case 'tsx':
      return [javascript({ typescript: true, jsx: true })];
    case 'py':
    case 'python':
      return [python()];
    case 'md':
    case 'markdown':
      return [markdown()];
    case 'json':
      return [json()];
    case 'rs':
    case 'rust':
      return [rust()];
    case 'html':
      return [html()];
    case 'css':
      return [css()];
    default:
      return [];
  }
}

export const languageSupportForFile = (fileName: string) => {
  const key = languageKeyForFile(fileName);
  return key ? languageSupportFor(key) : [];
};

export function codeEditorTheme(theme: 'dark' | 'light'): Extension[] {
  const dark = theme === 'dark';
  const base = EditorView.theme(
    {
      '&': { color: 'var(--mx-text-primary)', backgroundColor: 'transparent', height: '100%' },
      '.cm-content': { caretColor: 'var(--mx-accent)', fontFamily: 'var(--font-mono)' },
      '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.6' },
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--mx-accent)' },
      '&.cm-focused': { outline: 'none' },
      '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': {
        backgroundColor: 'var(--mx-accent-soft) !important',
      },
      '.cm-activeLine': { backgroundColor: dark ? 'rgba(255,255,255,0.025)' : 'rgba(0,0,0,0.025)' },
      '.cm-gutters': { backgroundColor: 'transparent', color: 'var(--mx-text-muted)', border: 'none' },
      '.cm-activeLineGutter': { backgroundColor: 'transparent', color: 'var(--mx-text-secondary)' },
      '.cm-lineNumbers .cm-gutterElement': { padding: '0 10px 0 14px' },
      '.cm-foldPlaceholder': { backgroundColor: 'var(--mx-bg-tertiary)', border: 'none', color: 'var(--mx-text-secondary)' },
      '.cm-tooltip': { backgroundColor: 'var(--mx-bg-elevated)', border: '1px solid var(--mx-border-default)', borderRadius: '8px' },
      '.cm-tooltip-autocomplete ul li[aria-selected]': { backgroundColor: 'var(--mx-accent-soft)', color: 'var(--mx-text-primary)' },
      '.cm-panels': { backgroundColor: 'var(--mx-bg-secondary)', color: 'var(--mx-text-primary)' },
      '.cm-panels-top': { borderBottom: '1px solid var(--mx-border-default)' },
      '.cm-search input, .cm-search button': { fontSize: '11px' },
      '&.cm-focused .cm-matchingBracket': { backgroundColor: 'var(--mx-accent-soft)', outline: 'none' },
      '.cm-searchMatch': { backgroundColor: 'rgba(240, 180, 90, 0.25)' },
    },
    { dark },
  );
  return [base, syntaxHighlighting(dark ? oneDarkHighlightStyle : defaultHighlightStyle)];
}

// Mounts a read-only viewer into `parent`; returns the function that removes it.
export function mountCodeViewer(parent: HTMLElement, code: string, language: string, theme: 'dark' | 'light'): () => void {
  const extensions: Extension[] = [
    EditorState.readOnly.of(true),
    EditorView.editable.of(false),
    drawSelection(),
    highlightSelectionMatches(),
    bracketMatching(),
    keymap.of(searchKeymap),
    ...languageSupportFor(language),
    ...codeEditorTheme(theme),
  ];
  if (code.split('\n').length > 3) extensions.push(lineNumbers());
  const view = new EditorView({ parent, state: EditorState.create({ doc: code, extensions }) });
  return () => view.destroy();
}
