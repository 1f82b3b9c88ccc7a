// One terminal tab: an xterm.js emulator bound to one pseudo-terminal.
import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal, type IDisposable } from '@xterm/xterm';
import { ArrowDownToLine } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cx, isModKey, onPtyExit, onPtyOutput, ptyKill, ptyResize, ptySpawn, ptyWrite, useSubscription, type PtyExit, type PtyOutput } from '../../shortcuts';
import { openUrl } from '../../platform/plugins';
import { useTheme } from '../../ui/theme';
import { openInEditor } from '../../ui/markdown/dockChannel';
import { errorText } from '../shared/format';
import { FindBox } from './FindBox';
import { terminalKey } from './keys';
import { paletteFor } from './palette';
import { findFileLinks, lineHoldsText, linkTarget, recentLines } from './terminalText';
import { useFolderFollow } from './useFolderFollow';
import type { PanelShortcut, ShellCatalogue, TerminalHandle, TerminalTab } from './types';

export interface TerminalViewProps {
  tab: TerminalTab;
  cwd: string | null;
  catalogue: ShellCatalogue;
  fontSize: number;
  shown: boolean;
  slot: 'left' | 'right' | 'full';
  focused: boolean;
  onFocus: () => void;
  register: (handle: TerminalHandle | null) => void;
  patch: (fields: Partial<TerminalTab>) => void;
  onShortcut: (name: PanelShortcut) => void;
  onCloseTab: () => void;
}

const ignore = () => {};
const FONT = "'JetBrains Mono', 'Cascadia Code', 'SF Mono', Menlo, Consolas, 'DejaVu Sans Mono', monospace";

export function TerminalView(props: TerminalViewProps) {
  const { tab, shown } = props;
  const { theme } = useTheme();
  const host = useRef<HTMLDivElement>(null);
  const term = useRef<Terminal | null>(null);
  const fit = useRef<FitAddon | null>(null);
  const [search, setSearch] = useState<SearchAddon | null>(null);
  const running = useRef(false);
  const kind = useRef(tab.kind);
  const startedIn = useRef<string | null>(null);
  const [exit, setExit] = useState<{ code: number | null } | null>(null);
  const [atBottom, setAtBottom] = useState(true);
  const [findOpen, setFindOpen] = useState(0);
  const lastUnread = useRef(0);
  const latest = useRef(props);
  latest.current = props;
  const size = useRef({ cols: 0, rows: 0 });
  // Output written to the emulator and not parsed yet: released when it goes.
  const parsing = useRef(new Set<() => void>());
  const startedOnce = useRef(false);

  // Input handed over before the shell first started waits for it.
  const early = useRef<string[] | null>([]);
  const lineTyped = useRef(false);
  const write = (data: string) => {
    lineTyped.current = lineHoldsText(lineTyped.current, data);
    if (running.current && !early.current) ptyWrite(tab.id, data).catch(ignore);
    else if (early.current) early.current.push(data);
  };

  const spawn = async (reset: boolean) => {
    const t = term.current;
    if (!t) return;
    const cwd = latest.current.cwd;
    // A new shell starts with an empty line.
    lineTyped.current = false;
    try {
      const started = await ptySpawn(tab.id, cwd ?? '', t.cols || 80, t.rows || 24, tab.shell);
      kind.current = started?.kind ?? kind.current;
      startedIn.current = cwd;
      running.current = true;
      const waiting = early.current ?? [];
      early.current = null;
      for (const data of waiting) ptyWrite(tab.id, data).catch(ignore);
      if (reset) {
        setExit(null);
        latest.current.patch({ exited: false, exitCode: null });
        t.focus();
      }
    } catch (e) {
      if (reset) return;
      running.current = false;
      early.current = null;
      t.write(`\r\n\x1b[31mCould not start a terminal: ${errorText(e)}\x1b[0m`);
    }
  };

  const start = () => {
    const t = term.current;
    if (!t || !host.current || host.current.clientWidth < 50) return;
    fit.current?.fit();
    running.current = true;
    size.current = { cols: t.cols, rows: t.rows };
    setExit(null);
    latest.current.patch({ exited: false, exitCode: null });
    void spawn(false);
  };

  const restart = () => {
    const t = term.current;
    if (!t) return;
    ptyKill(tab.id).catch(ignore);
    running.current = false;
    t.reset();
    void spawn(true);
  };

  // The emulator lives as long as the view.
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const t = new Terminal({
      fontFamily: FONT,
      fontSize: latest.current.fontSize,
      lineHeight: 1.2,
      letterSpacing: 0,
      theme: paletteFor(document.documentElement.dataset.theme === 'light' ? 'light' : 'dark'),
      cursorBlink: true,
      cursorStyle: 'bar',
      cursorInactiveStyle: 'outline',
      scrollback: 20000,
      smoothScrollDuration: 0,
      fastScrollSensitivity: 5,
      allowProposedApi: true,
      drawBoldTextInBrightColors: false,
      minimumContrastRatio: 1,
      macOptionClickForcesSelection: true,
      rightClickSelectsWord: false,
    });
    const fitAddon = new FitAddon();
    const searchAddon = new SearchAddon();
    t.loadAddon(fitAddon);
    t.loadAddon(searchAddon);
    t.loadAddon(new WebLinksAddon((_e, url) => void openUrl(url).catch(ignore)));
    t.loadAddon(new Unicode11Addon());
    t.unicode.activeVersion = '11';
    t.open(el);
    term.current = t;
    fit.current = fitAddon;
    setSearch(searchAddon);

    const disposables: IDisposable[] = [];
    disposables.push(t.onData((d) => write(d)));
    disposables.push(
      t.onBell(() => {
        if (!latest.current.shown) latest.current.patch({ bell: true });
      }),
    );
    // Called for every line of output: React keeps even an unchanged state's
    // update until the next render, so only a change is handed to it.
    let bottom = true;
    const measureBottom = () => {
      const b = t.buffer.active;
      const now = b.viewportY >= b.baseY;
      if (now === bottom) return;
      bottom = now;
      setAtBottom(now);
    };
    disposables.push(t.onScroll(measureBottom));
    disposables.push(t.onWriteParsed(measureBottom));
    disposables.push(
      t.registerLinkProvider({
        provideLinks(y, callback) {
          const line = t.buffer.active.getLine(y - 1)?.translateToString(true) ?? '';
          const links = findFileLinks(line).map((m) => ({
            text: m.text,
            range: { start: { x: m.start + 1, y }, end: { x: m.start + m.text.length, y } },
            decorations: { underline: true, pointerCursor: true },
            activate(e: MouseEvent, text: string) {
              if (!isModKey(e)) return;
              openInEditor(linkTarget(text, latest.current.cwd));
            },
          }));
          callback(links.length ? links : undefined);
        },
      }),
    );
    t.attachCustomKeyEventHandler((e) => {
      if (e.type !== 'keydown') return true;
      const action = terminalKey(e, t.hasSelection());
      if (!action) return true;
      e.preventDefault();
      if ('shortcut' in action) latest.current.onShortcut(action.shortcut);
      else if (action.act === 'find') setFindOpen((n) => n + 1);
      else if (action.act === 'copy') copy();
      else if (action.act === 'paste') void paste();
      else t.clear();
      return false;
    });
    const copy = () => {
      const text = t.getSelection();
      if (text) navigator.clipboard?.writeText(text).catch(ignore);
      t.clearSelection();
    };
    const paste = async () => {
      const text = await navigator.clipboard?.readText().catch(() => '');
      if (text && running.current) t.paste(text);
    };
    const onContext = (e: MouseEvent) => {
      e.preventDefault();
      if (t.hasSelection()) copy();
      else void paste();
    };
    el.addEventListener('contextmenu', onContext);

    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (!latest.current.shown || el.clientWidth < 50) return;
        if (!running.current && !startedOnce.current) {
          startedOnce.current = true;
          start();
          return;
        }
        refit();
      });
    });
    observer.observe(el);

    latest.current.register({
      write: (text) => write(text),
      clear: () => t.clear(),
      restart,
      recentText: (n) => {
        const b = t.buffer.active;
        const cursor = b.baseY + b.cursorY;
        const lines: string[] = [];
        for (let y = Math.max(0, cursor - n); y <= cursor; y++) lines.push(b.getLine(y)?.translateToString(true) ?? '');
        return recentLines(lines);
      },
      selection: () => t.getSelection(),
      focus: () => t.focus(),
      openSearch: () => setFindOpen((n) => n + 1),
    });

    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      el.removeEventListener('contextmenu', onContext);
      for (const d of disposables) d.dispose();
      latest.current.register(null);
      t.dispose();
      term.current = null;
      for (const resolve of parsing.current) resolve();
      parsing.current.clear();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const refit = () => {
    const t = term.current;
    if (!t || !running.current) return;
    fit.current?.fit();
    if (t.cols !== size.current.cols || t.rows !== size.current.rows) {
      size.current = { cols: t.cols, rows: t.rows };
      ptyResize(tab.id, t.cols, t.rows).catch(ignore);
    }
  };

  // Shown, moved or focused: fit once the layout settles, redraw, take the focus.
  useEffect(() => {
    if (!shown) return;
    const frame = requestAnimationFrame(() => {
      const t = term.current;
      if (!t) return;
      if (!startedOnce.current && host.current && host.current.clientWidth >= 50) {
        startedOnce.current = true;
        start();
      } else refit();
      t.refresh(0, t.rows - 1);
      if (latest.current.focused) t.focus();
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown, props.slot, props.focused]);

  useEffect(() => {
    const t = term.current;
    if (!t) return;
    t.options.fontSize = props.fontSize;
    if (shown) refit();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.fontSize]);

  useEffect(() => {
    if (term.current) term.current.options.theme = paletteFor(theme);
  }, [theme]);

  // The emulator parses what it is given in slices; until it has parsed a
  // piece, the shell's next output waits on the native side, so a flood is
  // held back there rather than piled up here.
  useSubscription<PtyOutput>(onPtyOutput, (p) => {
    const t = term.current;
    if (p?.id !== tab.id || !t) return;
    if (!latest.current.shown && Date.now() - lastUnread.current >= 1500) {
      lastUnread.current = Date.now();
      latest.current.patch({ unread: true });
    }
    return new Promise<void>((resolve) => {
      parsing.current.add(resolve);
      t.write(p.data, () => {
        parsing.current.delete(resolve);
        resolve();
      });
    });
  });
  useSubscription<PtyExit>(onPtyExit, (p) => {
    if (p?.id !== tab.id) return;
    running.current = false;
    const code = typeof p.code === 'number' ? p.code : null;
    setExit({ code });
    latest.current.patch({ exited: true, exitCode: code });
  });

  useFolderFollow(tab.id, props.cwd, running, startedIn, kind, lineTyped, write);

  const slotClass = props.slot === 'left' ? 'left-0 w-1/2' : props.slot === 'right' ? 'right-0 w-1/2 border-l border-default' : 'left-0 w-full';
  return (
    <div
      className={cx('absolute bottom-0 top-0', slotClass, !props.focused && props.slot !== 'full' && 'opacity-[0.86]')}
      hidden={!shown}
      style={{ background: paletteFor(theme).background }}
      onMouseDown={props.onFocus}
      data-testid="terminal-view"
      data-tab={tab.id}
    >
      {/* Sized by the view: the rows it redraws every frame lay out alone. */}
      <div ref={host} className="absolute bottom-1 left-2.5 right-1 top-1.5 [contain:strict]" />
      {findOpen > 0 && search && <FindBox search={search} light={theme === 'light'} focusKey={findOpen} onClose={() => (setFindOpen(0), term.current?.focus())} />}
      {!atBottom && !exit && (
        <button
          type="button"
          className="dock-button absolute bottom-3 right-4 z-10 shadow"
          onClick={() => {
            term.current?.scrollToBottom();
            term.current?.focus();
          }}
        >
          <ArrowDownToLine size={12} aria-hidden />
          Latest output
        </button>
      )}
      {exit && (
        <div className="absolute bottom-3 left-1/2 z-10 flex -translate-x-1/2 items-center gap-2 rounded-lg border border-default bg-elevated px-3 py-1.5 text-[12.5px] shadow-lg" data-testid="exit-notice">
          <span className={cx('h-2 w-2 rounded-full', exit.code ? 'bg-danger' : 'bg-[var(--mx-text-muted)]')} />
          <span>The shell ended{exit.code !== null ? ` with code ${exit.code}` : ''}.</span>
          <button type="button" className="dock-button h-6" onClick={restart}>
            Restart
          </button>
          <button type="button" className="dock-button h-6" onClick={props.onCloseTab}>
            Close tab
          </button>
        </div>
      )}
    </div>
  );
}
