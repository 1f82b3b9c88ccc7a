// The floor for the dock's two heavy views: the same CodeMirror wrapper and
// extensions on a fetched text, and the same xterm.js with its add-ons
// written the same bytes in the same chunks.
import CodeMirror from '@uiw/react-codemirror';
import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { createRoot } from 'react-dom/client';
import { codeEditorTheme, languageSupportForFile } from '../../frontend/src/ui/markdown/codeEditor';
import { DARK } from '../../frontend/src/RightDock/terminal/palette';

const root = createRoot(document.getElementById('root')!);
const w = window as unknown as Record<string, unknown>;

w.__openEditor = async (url: string) => {
  const text = await (await fetch(url)).text();
  root.render(<CodeMirror value={text} theme="none" height="100%" className="h-full" extensions={[...languageSupportForFile('big.ts'), ...codeEditorTheme('dark')]} />);
};

// The grid is the app's: a narrower one wraps every line of the text, which is
// more work for the emulator.
w.__openTerminal = (cols: number, rows: number) => {
  const el = document.getElementById('root')!;
  const t = new Terminal({ fontSize: 13, lineHeight: 1.2, scrollback: 20000, allowProposedApi: true, theme: DARK, smoothScrollDuration: 0 });
  for (const a of [new FitAddon(), new SearchAddon(), new WebLinksAddon(), new Unicode11Addon()]) t.loadAddon(a);
  t.unicode.activeVersion = '11';
  t.open(el);
  t.resize(cols, rows);
  w.__term = t;
};

// The text is fetched before the clock starts, as the app's bytes are not
// on the page before the shell prints them either.
let loaded = '';
w.__loadChunks = async (url: string) => {
  loaded = await (await fetch(url)).text();
  return loaded.length;
};

// Writes the loaded text in chunks of the given lengths as they arrived in the
// app. xterm.js throws away what is written beyond 50 MB not yet parsed, so
// no more than 16 MB waits in it; that is far ahead of its parser all the time.
const AHEAD = 16 << 20;
w.__writeChunks = async (lengths: number[]) => {
  const t = w.__term as Terminal;
  let at = 0;
  let parsed = 0;
  let wake: (() => void) | null = null;
  for (const n of lengths) {
    t.write(loaded.slice(at, at + n), () => {
      parsed += n;
      wake?.();
    });
    at += n;
    while (at - parsed > AHEAD) await new Promise<void>((r) => (wake = r));
    // The app gets each chunk as its own event; give the page its turn too.
    if (at % (1 << 22) < n) await new Promise((r) => setTimeout(r, 0));
  }
};
