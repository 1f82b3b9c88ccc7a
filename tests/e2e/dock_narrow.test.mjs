// The dock at the size the app opens with (960×700), in the real app: every
// control of its toolbars is whole and on screen, Split stacks its preview
// under an editor that keeps its width, the writing panel leaves the editor
// its text, the compare keeps readable sides, closing the dock gives back
// the sidebar it hid, the same holds whichever control opened the dock, and
// the composer beside it keeps Send and Stop whole. Screenshots go to
// <build>/e2e-artifacts/dock_narrow/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pollUntil } from './harness/poll.mjs';
import { artifactsFor, clickNamed, dockTab, openDock, openTreeFile, pngOf, startDockDesktop, typeKeys } from './harness/dock.mjs';
import { clickElement } from './harness/elements.mjs';

const artifacts = artifactsFor('dock_narrow');
const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], { cwd, encoding: 'utf8' });

// ---- in the page -----------------------------------------------------------

// Controls in `selector` that are cut: outside their bar or with a clipped label.
function cutControls(selector) {
  const bar = document.querySelector(selector);
  if (!bar) return null;
  const box = bar.getBoundingClientRect();
  return [...bar.querySelectorAll('button, [role="radio"]')]
    .filter((b) => b.offsetParent !== null)
    .filter((b) => {
      const r = b.getBoundingClientRect();
      return r.left < box.left - 1 || r.right > box.right + 1 || r.bottom > box.bottom + 1 || b.scrollWidth > b.clientWidth + 1;
    })
    .map((b) => b.title || b.textContent.trim());
}

function sidebarWidth() {
  return Math.round(document.querySelector('[data-slot="sidebar"]')?.getBoundingClientRect().width ?? 0);
}

// The width of the editor's text that is not covered, and where the preview sits.
function editorRoom(path) {
  const ed = document.querySelector(`[data-testid="file-editor"][data-path="${path}"]`);
  const scroller = ed?.querySelector('.cm-scroller');
  if (!scroller || !scroller.offsetParent) return null;
  const s = scroller.getBoundingClientRect();
  const gutters = ed.querySelector('.cm-gutters')?.getBoundingClientRect().width ?? 0;
  const panel = ed.querySelector('[data-testid="writing-panel"]')?.getBoundingClientRect();
  const right = panel && panel.left < s.right ? Math.max(s.left, panel.left) : s.right;
  const preview = ed.querySelector('[data-testid="markdown-preview"]')?.getBoundingClientRect();
  return {
    text: Math.round(right - s.left - gutters),
    previewBelow: preview ? preview.top >= s.bottom - 1 : null,
    panel: !!panel,
    chatShown: (document.querySelector('textarea')?.getBoundingClientRect().width ?? 0) > 0,
  };
}

// The room the writing panel leaves, and whether the status bar keeps to one line.
function besidePanel(path) {
  const ed = document.querySelector(`[data-testid="file-editor"][data-path="${path}"]`);
  const text = ed?.querySelector('.cm-scroller')?.getBoundingClientRect();
  const panel = ed?.querySelector('[data-testid="writing-panel"]')?.getBoundingClientRect();
  const bar = ed?.querySelector('[data-testid="status-bar"]');
  if (!text || !panel || !bar) return null;
  const line = bar.getBoundingClientRect();
  // What the bar shows lies within its one line (what does not fit may be out of sight below it).
  const shown = [...bar.querySelectorAll('span')].map((s) => s.getBoundingClientRect()).filter((r) => r.width > 0 && r.top < line.bottom);
  return {
    panelWidth: Math.round(panel.width),
    panelOverText: panel.left < text.right - 1,
    statusOneLine: shown.length > 0 && shown.every((r) => r.top >= line.top - 1 && r.bottom <= line.bottom + 1),
  };
}

// The composer's round button named `name`: whole inside the composer's box,
// at its full size, and standing out: its fill against what lies under it and
// its icon against its fill at WCAG's 3:1 for a control's shape. The helpers
// live inside, as the function runs in the page.
function composerButton(name) {
  const box = document.querySelector('[data-testid="composer"]')?.getBoundingClientRect();
  const button = document.querySelector(`[data-testid="composer"] button[aria-label="${name}"]`);
  if (!box || !button) return null;
  const r = button.getBoundingClientRect();
  const rgba = (c) => c.match(/[\d.]+/g).map(Number);
  const opaqueBehind = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor);
      if ((c[3] ?? 1) > 0.5) return c;
    }
    return [255, 255, 255];
  };
  const luminance = ([r8, g8, b8]) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r8) + 0.7152 * lin(g8) + 0.0722 * lin(b8);
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const fill = opaqueBehind(button);
  const icon = rgba(getComputedStyle(button).color);
  return {
    inside: r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom,
    size: [Math.round(r.width), Math.round(r.height)],
    standsOut: contrast(fill, opaqueBehind(button.parentElement)) >= 3 && contrast(icon, fill) >= 3,
  };
}

function sidebarEditor() {
  [...document.querySelectorAll('[data-slot="sidebar"] [role="button"]')].find((e) => e.textContent.trim() === 'Editor').click();
  return true;
}

function placeholderFits(selector) {
  const input = document.querySelector(selector);
  const style = getComputedStyle(input);
  const ctx = document.createElement('canvas').getContext('2d');
  ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return { fits: ctx.measureText(input.placeholder).width <= room, placeholder: input.placeholder, title: input.title };
}

// The tree's name: whole, or shortened with its path as the title yet readable.
function headerName() {
  const name = document.querySelector('[data-testid="file-tree"] > div span[title]');
  return { readable: name.scrollWidth <= name.clientWidth + 1 || name.clientWidth >= 64, text: name.textContent, title: name.title };
}

describe('the dock at 960×700', { timeout: 300000 }, () => {
  let session, desktop, main, proj;
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 30000, what });
  const at = (...p) => join(proj, ...p);
  const editorOf = (path) => `[data-testid="file-editor"][data-path="${path}"]`;
  // The bar settles after a load or a change of layout: waited for, and what stays cut is named.
  const noCutControls = (selector) =>
    pollUntil(async () => {
      const cut = await main.exec(cutControls, selector);
      if (!cut || cut.length) throw new Error(`cut in ${selector}: ${JSON.stringify(cut)}`);
      return true;
    }, { what: `every control of ${selector} whole` });

  before(async () => {
    proj = join(mkdtempSync('/tmp/trovik-dock-narrow-'), 'website-redesign-notes');
    mkdirSync(proj);
    const prose = Array.from({ length: 30 }, (_, i) => `Paragraph ${i + 1} says something long enough to fill a line of the editor.`).join('\n\n');
    writeFileSync(at('notes.md'), `# Notes\n\n${prose}\n`);
    writeFileSync(at('plan.txt'), 'one\ntwo\nthree\n');
    git(proj, 'init', '-q');
    git(proj, 'add', '.');
    git(proj, 'commit', '-qm', 'start');
    writeFileSync(at('plan.txt'), 'one\nTWO\nthree\nfour\n');
    session = await startDockDesktop({ projects: [{ path: proj, name: 'website-redesign-notes' }], active: proj, chatMode: true });
    ({ desktop, main } = session);
  });
  after(() => session?.stop());

  it('opens at 960×700 with the sidebar; the dock hides it and closing the dock gives it back', async () => {
    assert.deepEqual(await main.exec(() => [window.innerWidth, window.innerHeight]), [960, 700]);
    assert.ok((await main.exec(sidebarWidth)) > 100, 'the sidebar at start');
    // Opened the first time from the sidebar's own entry.
    await main.exec(sidebarEditor);
    await waitFor(() => document.querySelectorAll('[data-testid="file-tree"] [data-path]').length > 0, 'the tree');
    await waitFor(() => Math.round(document.querySelector('[data-slot="sidebar"]')?.getBoundingClientRect().width ?? 0) === 0, 'the sidebar making room');
    await desktop.inWindow('main', (driver) => clickElement(driver, 'button[title="Close panel"]'));
    await waitFor(() => !document.querySelector('[data-slot="right-dock"]')?.offsetWidth, 'the dock closed');
    await waitFor(() => Math.round(document.querySelector('[data-slot="sidebar"]')?.getBoundingClientRect().width ?? 0) > 100, 'the sidebar back');
    // The dock stays mounted when closed: opened again by its toggle.
    await main.exec(() => ([...document.querySelectorAll('button')].find((b) => b.title.startsWith('Show editor & terminal')).click(), true));
    await waitFor(() => document.querySelector('[data-slot="right-dock"]').getBoundingClientRect().width > 300, 'the dock again');
  });

  it('the tree header and its search fit, shortened with a title', async () => {
    const name = await waitFor(headerName, 'the tree header');
    assert.deepEqual(name, { readable: true, text: 'website-redesign-notes', title: proj });
    await noCutControls('[data-testid="file-tree"] > div');
    const search = await main.exec(placeholderFits, '[data-testid="file-tree"] input[aria-label="Go to file"]');
    assert.equal(search.fits, true, JSON.stringify(search));
    assert.match(search.title, /Go to file \(Ctrl\+P\)/);
    // What folded into "More" is there.
    await main.exec(clickNamed, 'More', '[data-testid="file-tree"]');
    await waitFor(() => ['New folder', 'Open any file…', 'Refresh'].every((l) => [...document.querySelectorAll('[data-testid="file-tree"] [role="menu"] button')].some((m) => m.textContent.includes(l))), 'the folded buttons in More');
    await desktop.x.xdotool('key', 'Escape');
  });

  it('the editor toolbar shows every control whole, Save included', async () => {
    const md = at('notes.md');
    await openTreeFile(main, md);
    // Loaded first: a load shows the preview again.
    await waitFor(() => document.querySelector('[data-testid="markdown-preview"] h1')?.textContent === 'Notes', 'the preview');
    await main.exec(clickNamed, 'Edit', editorOf(md));
    await typeKeys(desktop, main, `${editorOf(md)} .cm-content`, 'key:ctrl+Home', 'Edited ');
    await waitFor((s) => [...document.querySelectorAll(`${s} [data-testid="editor-toolbar"] button`)].some((b) => b.textContent.trim() === 'Save'), 'the Save button', editorOf(md));
    await noCutControls(`${editorOf(md)} [data-testid="editor-toolbar"]`);
    await pngOf(desktop, artifacts, 'toolbar');
  });

  it('Split stacks the preview under an editor that keeps its width', async () => {
    const md = at('notes.md');
    await main.exec(clickNamed, 'Split', editorOf(md));
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"] [data-testid="split-view"]`), 'the split view', md);
    const room = await waitFor(editorRoom, 'the editor in the split', md);
    assert.ok(room.text >= 300, `the editor shows ${room.text} px of text`);
    assert.equal(room.previewBelow, true, 'the preview is under the editor');
    await pngOf(desktop, artifacts, 'split');
    await main.exec(clickNamed, 'Edit', editorOf(md));
  });

  it('with the writing panel open the editor keeps its text: the chat gives way, and comes back with the panel closed', async () => {
    const md = at('notes.md');
    await main.exec(clickNamed, 'Nolari Scrivo: spelling & grammar', editorOf(md));
    await waitFor(() => !!document.querySelector('[data-testid="writing-panel"]'), 'the writing panel');
    // Thrown while short, so that a timeout names what was last seen.
    const room = await pollUntil(async () => {
      const r = await main.exec(editorRoom, md);
      if (!r?.panel || r.chatShown || r.text < 300) throw new Error(JSON.stringify(r));
      return r;
    }, { what: 'the editor keeping its text beside the writing panel, the chat making way' });
    assert.ok(room.text >= 300, `the editor shows ${room.text} px of text`);
    await pngOf(desktop, artifacts, 'writing');
    await main.exec(clickNamed, 'Hide Nolari Scrivo', editorOf(md));
    await waitFor(() => document.querySelector('textarea').getBoundingClientRect().width > 0, 'the chat back');
  });

  it('Changes: the view switch is whole and the compare keeps readable sides', async () => {
    await main.exec(dockTab, 'Changes');
    await waitFor(() => [...document.querySelectorAll('[data-testid="change-row"]')].some((r) => r.textContent.includes('plan.txt')), 'the changed file');
    await main.exec(() => ([...document.querySelectorAll('[data-testid="change-row"]')].find((r) => r.textContent.includes('plan.txt')).click(), true));
    await waitFor(() => !!document.querySelector('[data-testid="changes-panel"] [data-testid="diff-view"] .cm-editor'), 'the compare');
    await noCutControls('[data-testid="changes-panel"] [role="radiogroup"]');
    await noCutControls('[data-testid="changes-panel"] [data-testid="diff-view"] > div');
    const sides = await main.exec(() => {
      const view = document.querySelector('[data-testid="changes-panel"] [data-testid="diff-view"]');
      const a = view.querySelector('.cm-merge-a');
      return { layout: view.dataset.layout, side: a ? Math.round(a.getBoundingClientRect().width) : Math.round(view.getBoundingClientRect().width) };
    });
    assert.ok(sides.side >= 300, `each side of the compare is ${sides.side} px (${sides.layout})`);
    await pngOf(desktop, artifacts, 'changes');
  });

  it('closed by the title bar\'s toggle with the writing panel on, and opened again from the sidebar, the dock gives the editor the same room', async () => {
    const md = at('notes.md');
    await main.exec(dockTab, 'Files');
    await main.exec(clickNamed, 'Nolari Scrivo: spelling & grammar', editorOf(md));
    const roomy = async (what) => {
      const seen = await pollUntil(async () => {
        const r = { ...(await main.exec(editorRoom, md)), ...(await main.exec(besidePanel, md)), sidebar: await main.exec(sidebarWidth) };
        if (r.text < 300 || r.panelOverText !== false || r.panelWidth < 260 || !r.statusOneLine || r.sidebar !== 0) throw new Error(JSON.stringify(r));
        return r;
      }, { what });
      assert.ok(seen.text >= 300, JSON.stringify(seen));
    };
    await roomy('the editor beside the writing panel');
    await main.exec(() => ([...document.querySelectorAll('button')].find((b) => b.title.startsWith('Hide editor & terminal')).click(), true));
    await waitFor(() => !document.querySelector('[data-slot="right-dock"]')?.offsetWidth, 'the dock closed');
    await waitFor(() => Math.round(document.querySelector('[data-slot="sidebar"]')?.getBoundingClientRect().width ?? 0) > 100, 'the sidebar back');
    await main.exec(sidebarEditor);
    await roomy('the editor beside the writing panel once the sidebar opened the dock again');
    await pngOf(desktop, artifacts, 'reopened');
    await main.exec(clickNamed, 'Split', editorOf(md));
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"] [data-testid="split-view"]`), 'the split view', md);
    const split = await waitFor(editorRoom, 'the editor in the split', md);
    assert.ok(split.text >= 300, `the editor shows ${split.text} px of text`);
    assert.equal(split.previewBelow, true, 'the preview is under the editor');
    await main.exec(clickNamed, 'Edit', editorOf(md));
    await main.exec(clickNamed, 'Hide Nolari Scrivo', editorOf(md));
    await waitFor(() => document.querySelector('textarea').getBoundingClientRect().width > 0, 'the chat back');
  });

  it('beside the dock, with a long project name, Send and Stop lie whole inside the composer and stand out from it', async () => {
    await waitFor(() => document.querySelector('[data-testid="composer"]')?.textContent.includes('website-redesign-notes'), 'the project in the composer');
    assert.deepEqual(await main.exec(composerButton, 'Send'), { inside: true, size: [32, 32], standsOut: true });
    await session.backend.script([
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true, text: 'Here it is.' }, delay_ms: 6000, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]);
    await typeKeys(desktop, main, '[data-testid="composer"] textarea', 'summarize the notes', 'key:Return');
    const busy = await waitFor(composerButton, 'the Stop button while the answer is awaited', 'Stop');
    assert.deepEqual(busy, { inside: true, size: [32, 32], standsOut: true });
    await pngOf(desktop, artifacts, 'composer-busy');
    await waitFor(() => document.body.innerText.includes('Here it is.'), 'the answer');
  });
});
