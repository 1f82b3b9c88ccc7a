// The dock's terminals in the real app: a shell started when Terminal is
// first shown, typed input with xdotool, the pseudo-terminal's size following
// the dock, exit and restart, file links, a busy tab's close, a command from a
// chat answer, and project switches that wait for an idle shell.
// Screenshots go to <build>/e2e-artifacts/dock_terminal/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pollUntil, sleep } from './harness/poll.mjs';
import { clickAndType } from './harness/elements.mjs';
import { artifactsFor, clickNamed, dockTab, openDock, pngOf, startDockDesktop } from './harness/dock.mjs';

const artifacts = artifactsFor('dock_terminal');
const FLOOD_LINES = 250000;

// ---- in the page -----------------------------------------------------------

function shownTerminal() {
  const views = [...document.querySelectorAll('[data-testid="terminal-view"]')].filter((v) => !v.hidden);
  return views.length ? views[0].querySelector('.xterm-rows')?.innerText ?? '' : null;
}

function terminalTabs() {
  return [...document.querySelectorAll('[data-testid="terminal-tab"]')].map((t) => ({ label: t.innerText.trim(), title: t.title, active: t.getAttribute('aria-selected') === 'true' }));
}

// Where on the screen (in CSS pixels of the page) a text of the terminal sits.
// A row's text can be split over several spans, so the row is searched whole
// and the character found again in its text nodes.
function textPosition(text) {
  const view = [...document.querySelectorAll('[data-testid="terminal-view"]')].find((v) => !v.hidden);
  for (const row of view.querySelector('.xterm-rows').children) {
    let at = row.textContent.indexOf(text);
    if (at < 0) continue;
    at += 2;
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (at >= node.textContent.length) {
        at -= node.textContent.length;
        continue;
      }
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const r = range.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, dpr: window.devicePixelRatio };
    }
  }
  return null;
}

// Follows the numbered lines of a flood as its output events arrive: the next
// number due, and the first line that came out of order or went missing.
function followFlood() {
  const f = (window.__flood = { carry: '', next: 1, fault: null });
  return window.__TROVIK__.event
    .listen('pty-output', ({ payload }) => {
      const lines = (f.carry + payload.data).split('\n');
      f.carry = lines.pop();
      for (const line of lines) {
        const m = /\x1b\[1;3\dm(\d+)\x1b\[0m x/.exec(line);
        if (!m) continue;
        if (Number(m[1]) !== f.next) f.fault ??= `line ${m[1]} came after ${f.next - 1}`;
        f.next = Number(m[1]) + 1;
      }
    })
    .then(() => true);
}

// The flood's last line that arrived, and the last one on the terminal's screen.
function floodProgress() {
  const view = [...document.querySelectorAll('[data-testid="terminal-view"]')].find((v) => !v.hidden);
  const shown = [...view.querySelector('.xterm-rows').children].map((r) => /^(\d+) x/.exec(r.textContent)?.[1]).filter(Boolean);
  return { arrived: window.__flood.next - 1, shown: Number(shown.at(-1) ?? 0), fault: window.__flood.fault };
}

describe('the dock: terminals', { timeout: 400000 }, () => {
  let session, desktop, main, proj, other, flood;
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 30000, what });
  const waitText = (text) =>
    // Long lines wrap across rows, so the rows are read as one text.
    pollUntil(async () => (await main.exec(shownTerminal))?.replace(/\n/g, '').includes(text), { timeout: 30000, what: `"${text}" in the terminal` }).catch(async (e) => {
      throw new Error(`${e.message}; it showed ${JSON.stringify(await main.exec(shownTerminal))}`);
    });
  const focusTerminal = () => main.exec(() => ([...document.querySelectorAll('[data-testid="terminal-view"]')].find((v) => !v.hidden).querySelector('textarea').focus(), true));
  const typeLine = async (line) => {
    await focusTerminal();
    const win = await desktop.xWindow('main');
    await desktop.x.xdotool('windowactivate', '--sync', win);
    await desktop.x.xdotool('type', '--delay', 20, line);
    await desktop.x.xdotool('key', 'Return');
  };
  // A new shell takes keys once its prompt is drawn.
  const promptShown = () => pollUntil(async () => /[$#] ?$/m.test(((await main.exec(shownTerminal)) ?? '').trimEnd()), { timeout: 30000, what: 'the shell prompt' });
  const clickAt = async (pos, ctrl) => {
    const win = await desktop.xWindow('main');
    const info = await desktop.x.info(win);
    await desktop.x.xdotool('mousemove', '--sync', Math.round(info.x + pos.x * pos.dpr), Math.round(info.y + pos.y * pos.dpr));
    await sleep(300);
    if (ctrl) await desktop.x.xdotool('keydown', 'ctrl');
    await desktop.x.xdotool('click', 1);
    if (ctrl) await desktop.x.xdotool('keyup', 'ctrl');
  };

  before(async () => {
    const { mkdtempSync } = await import('node:fs');
    const base = mkdtempSync('/tmp/trovik-dock-term-');
    proj = join(base, 'proj');
    other = join(base, "it's other");
    mkdirSync(join(proj, 'src'), { recursive: true });
    mkdirSync(other);
    writeFileSync(join(proj, 'src', 'main.ts'), Array.from({ length: 20 }, (_, i) => `const line${i + 1} = ${i + 1};`).join('\n'));
    writeFileSync(join(proj, 'package.json'), JSON.stringify({ scripts: { hello: 'echo hi' } }));
    // 250,000 numbered lines of 130 bytes, dense with colour changes, which the
    // emulator parses slower than the shell prints them.
    flood = join(base, 'flood.sh');
    writeFileSync(
      flood,
      `awk 'BEGIN { g = "x\\033[31ma\\033[1;32mb\\033[0;4mc\\033[0m\\033[38;5;200md\\033[48;2;1;2;3me\\033[0m";` +
        ` for (i = 1; i <= ${FLOOD_LINES}; i++) printf "\\033[1;3%dm%d\\033[0m %s%s\\n", i % 8, i, g, g }'\necho flood-$((40+2))-done\n`,
    );
    session = await startDockDesktop({ projects: [{ path: proj, name: 'proj' }, { path: other, name: "it's other" }], active: proj, chatMode: true });
    ({ desktop, main } = session);
    await waitFor(openDock, 'the dock');
    await waitFor(() => !!document.querySelector('[data-testid="file-tree"]'), 'the Files tab');
  });
  after(() => session?.stop());

  it('shown for the first time, Terminal starts a shell that runs what is typed', async () => {
    await main.exec(dockTab, 'Terminal');
    await waitFor(() => document.querySelectorAll('[data-testid="terminal-tab"]').length === 1, 'one terminal tab');
    await typeLine('echo dock-$((6*7))');
    await waitText('dock-42');
    await pngOf(desktop, artifacts, 'terminal');
  });

  it('resizing the dock changes what stty size reports', async () => {
    await typeLine('clear; stty size');
    await pollUntil(async () => /\n?\d+ \d+/.test((await main.exec(shownTerminal)) ?? ''), { what: 'a size' });
    const first = /(\d+) (\d+)/.exec(await main.exec(shownTerminal)).slice(1, 3).join(' ');
    const win = await desktop.xWindow('main');
    const info = await desktop.x.info(win);
    await desktop.x.xdotool('windowsize', '--sync', win, info.width - 300, info.height - 200);
    // The new size reaches the shell after a layout and a resize call: asked again until it shows.
    const second = await pollUntil(
      async () => {
        await typeLine('clear; stty size');
        const m = await pollUntil(async () => /(\d+) (\d+)/.exec((await main.exec(shownTerminal)) ?? ''), { what: 'a size' });
        return `${m[1]} ${m[2]}` !== first && `${m[1]} ${m[2]}`;
      },
      { what: 'another size', interval: 1000 },
    );
    assert.notEqual(second, first);
  });

  it('Ctrl-click on a printed src/main.ts:12:5 opens the file in the editor; a plain click does not', async () => {
    // The typed line holds no "12:5": only the printed output matches.
    await typeLine("clear; printf 'at src/main.ts:%s here\\n' 12:5");
    await waitText('src/main.ts:12:5 here');
    const pos = await main.exec(textPosition, 'src/main.ts:12:5');
    await clickAt(pos, false);
    await sleep(800);
    assert.equal(await main.exec(() => document.querySelector('[data-pane="editor"]').hidden), true, 'a plain click stays in Terminal');
    await clickAt(pos, true);
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`) && !document.querySelector('[data-pane="editor"]').hidden, 'the file in the editor', join(proj, 'src', 'main.ts'));
    await main.exec(dockTab, 'Terminal');
  });

  it('a 30 MB flood reaches the screen whole and in order, held back while the emulator parses', async () => {
    await main.exec(followFlood);
    await typeLine(`clear; sh ${flood}`);
    // What has arrived and is not on the screen yet waits in the emulator.
    let behind = 0;
    let fault = null;
    await pollUntil(
      async () => {
        const p = await main.exec(floodProgress);
        fault ??= p.fault;
        behind = Math.max(behind, p.arrived - p.shown);
        return p.shown === FLOOD_LINES;
      },
      { timeout: 180000, interval: 100, what: 'the flood on the screen' },
    );
    await waitText('flood-42-done');
    assert.equal(fault, null);
    assert.equal((await main.exec(floodProgress)).arrived, FLOOD_LINES);
    assert.ok(behind * 130 < 4e6, `${behind} lines (${((behind * 130) / 1e6).toFixed(1)} MB) waited in the emulator`);
  });

  it('exit 3 shows its notice with Restart, which starts a fresh shell', async () => {
    await typeLine('exit 3');
    await waitFor(() => document.querySelector('[data-testid="exit-notice"]')?.innerText.includes('The shell ended with code 3.'), 'the exit notice');
    await main.exec(clickNamed, 'Restart', '[data-testid="exit-notice"]');
    await waitFor(() => !document.querySelector('[data-testid="exit-notice"]'), 'the notice gone');
    await typeLine('echo again-$((2+3))');
    await waitText('again-5');
  });

  it('the cross of a busy tab turns into "Stop?" and a second press closes it', async () => {
    await main.exec(clickNamed, 'New terminal (Ctrl+Shift+T)');
    await waitFor(() => document.querySelectorAll('[data-testid="terminal-tab"]').length === 2, 'a second tab');
    await promptShown();
    await typeLine('sleep 100');
    const label = (await main.exec(terminalTabs))[1].label;
    await waitFor((l) => document.querySelector(`[data-testid="terminal-tab"][title^="${l} - running"]`) !== null, 'the busy mark', label);
    await main.exec(clickNamed, `Close ${label}`);
    await waitFor((l) => !!document.querySelector(`button[aria-label="Stop and close ${l}"]`), 'Stop?', label);
    assert.equal(await main.exec((l) => document.querySelector(`button[aria-label="Stop and close ${l}"]`).textContent, label), 'Stop?');
    await main.exec(clickNamed, `Stop and close ${label}`);
    await waitFor(() => document.querySelectorAll('[data-testid="terminal-tab"]').length === 1, 'the tab closed');
  });

  it("a code block's run in terminal from a chat answer switches the dock to Terminal and runs there", async () => {
    await session.backend.script([
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true, text: 'Run this:\n\n```bash\necho from-$((40+2))-chat\n```', conversationId: 'c1' } },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]);
    await main.exec(dockTab, 'Files');
    await desktop.inWindow('main', async (driver) => {
      const { Key } = (await import('selenium-webdriver')).default;
      await clickAndType(driver, 'textarea', 'how do I greet?', Key.ENTER);
    });
    await waitFor(() => !!document.querySelector('button[title="Run in the terminal (Editor panel → Terminal)"]'), 'the code block');
    await main.exec(() => document.querySelector('button[title="Run in the terminal (Editor panel → Terminal)"]').click());
    await waitFor(() => !document.querySelector('[data-pane="terminal"]').hidden, 'the Terminal tab');
    await waitText('from-42-chat');
  });

  it('a project switch from the sidebar types the quoted cd into an idle shell, and into a busy one only when it ends', async () => {
    await main.exec(clickNamed, 'New terminal (Ctrl+Shift+T)');
    await waitFor(() => document.querySelectorAll('[data-testid="terminal-tab"]').length === 2, 'a busy tab to be');
    await promptShown();
    // Long enough to outlast a slow switch: the test ends it itself.
    await typeLine('clear; sleep 120');
    const label = (await main.exec(terminalTabs))[1].label;
    await waitFor((l) => document.querySelector(`[data-testid="terminal-tab"][title^="${l} - running"]`) !== null, 'the sleep running', label);
    await main.exec(dockTab, 'Files');
    await main.exec((p) => (document.querySelector(`[title="${p}"] [role="button"]`).click(), true), other);
    await waitFor(() => document.querySelector('[data-testid="project-trigger"]').textContent === "it's other", 'the other project');
    await main.exec(dockTab, 'Terminal');
    await sleep(2500);
    assert.ok(!(await main.exec(shownTerminal)).replace(/\n/g, '').includes("cd '"), 'nothing typed into the running sleep');
    // Once the sleep ends the line is typed, and the shell is there.
    await focusTerminal();
    await desktop.x.xdotool('windowactivate', '--sync', await desktop.xWindow('main'));
    await desktop.x.xdotool('key', 'ctrl+c');
    await waitText("cd '");
    await typeLine('clear; pwd');
    await waitText(other);
    await main.exec(() => ([...document.querySelectorAll('[data-testid="terminal-tab"]')][0].click(), true));
    await typeLine('clear; pwd');
    await waitText(other);
    await pngOf(desktop, artifacts, 'project-switch');
  });
});
