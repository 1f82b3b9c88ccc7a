// The dock never loses what the user typed or saved, in the real app on a
// throwaway git repository: Split and Edit share one text, files changed on
// disk reach their tabs, a file that is not valid UTF-8 stays untouched until
// asked, the Changes tab shows real names and stays current, its unsaved
// edits are asked about, a half-typed terminal line never gets a folder
// change, the tree's failures show, and signing out asks before it drops an
// edit.
// Screenshots go to <build>/e2e-artifacts/dock_kept_edits/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pollUntil, sleep } from './harness/poll.mjs';
import { DIFF_RIGHT, artifactsFor, clickNamed, dockTab, editorText, openDock, openTreeFile, pngOf, startDockDesktop, tabNames, typeKeys } from './harness/dock.mjs';
import { showSettingsPage } from './harness/pages.mjs';

const artifacts = artifactsFor('dock_kept_edits');
const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], { cwd, encoding: 'utf8' });

// ---- in the page -----------------------------------------------------------

function changeRows() {
  return [...document.querySelectorAll('[data-testid="change-row"]')].map((r) => r.innerText.replace(/\s+/g, ' ').trim());
}

function clickChangeRow(name) {
  [...document.querySelectorAll('[data-testid="change-row"]')].find((r) => r.querySelector('[title]').title === name).click();
  return true;
}

// The questions window.confirm was asked from now on, answered with `answer`.
function recordQuestions(answer) {
  window.asked = [];
  window.confirm = (q) => (window.asked.push(q), answer);
  return true;
}

function diskDialog() {
  const d = document.querySelector('[role="alertdialog"]');
  return d ? { title: d.getAttribute('aria-label'), text: d.querySelector('p').textContent, buttons: [...d.querySelectorAll('button')].map((b) => b.textContent) } : null;
}

function shownTerminal() {
  const views = [...document.querySelectorAll('[data-testid="terminal-view"]')].filter((v) => !v.hidden);
  return views.length ? (views[0].querySelector('.xterm-rows')?.innerText ?? '') : null;
}

describe('the dock keeps what the user typed and saved', { timeout: 400000 }, () => {
  let session, desktop, main, proj, other;
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 30000, what });
  const at = (...p) => join(proj, ...p);
  const editorOf = (path) => `[data-testid="file-editor"][data-path="${path}"]`;
  const typeInEditor = (path, ...steps) => typeKeys(desktop, main, `${editorOf(path)} .cm-content`, ...steps);
  const editorHolds = (path, text) => waitFor((p, t) => (document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`)?.innerText ?? '').includes(t), `"${text}" in ${path}`, path, text);
  const activeDirty = () => main.exec(() => document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"]')?.dataset.dirty === 'true');
  // The tab's mark follows its editor a render later.
  const tabTurnsClean = () => waitFor(() => document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"]')?.dataset.dirty === undefined, 'a clean tab');
  const pressKeys = async (keys) => {
    await desktop.x.xdotool('windowactivate', '--sync', await desktop.xWindow('main'));
    await desktop.x.xdotool('key', keys);
  };
  const listed = (row) =>
    pollUntil(async () => (await main.exec(changeRows)).includes(row), { timeout: 30000, what: `"${row}" listed` }).catch(async (e) => {
      throw new Error(`${e.message}; the rows were ${JSON.stringify(await main.exec(changeRows))}`);
    });
  // The terminal's rows as one text: long lines wrap across rows.
  const terminalText = async () => (await main.exec(shownTerminal)).replace(/\n/g, '');
  const activateTab = (name) => main.exec((n) => ([...document.querySelectorAll('[data-testid="tab-strip"] [role="tab"]')].find((t) => t.textContent.trim() === n).click(), true), name);

  before(async () => {
    const base = mkdtempSync('/tmp/trovik-dock-kept-');
    proj = join(base, 'proj');
    other = join(base, 'other');
    mkdirSync(proj);
    mkdirSync(other);
    writeFileSync(at('README.md'), '# Title\n\nFirst line.\n');
    writeFileSync(at('b.txt'), 'one\n');
    writeFileSync(at('c.txt'), 'see\n');
    writeFileSync(at('latin1.txt'), Buffer.from('caf\xe9 au lait\nsecond line\n', 'latin1'));
    writeFileSync(at('my notes.txt'), 'a\nb\n');
    writeFileSync(at('naïve.txt'), 'x\ny\n');
    writeFileSync(at('mod.txt'), 'keep\n');
    git(proj, 'init', '-q');
    git(proj, 'add', '.');
    git(proj, 'commit', '-qm', 'start');
    writeFileSync(at('my notes.txt'), 'a\nB\nc\n');
    writeFileSync(at('naïve.txt'), 'x\nY\n');
    session = await startDockDesktop({ projects: [{ path: proj, name: 'proj' }, { path: other, name: 'other' }], active: proj, chatMode: true });
    ({ desktop, main } = session);
    await waitFor(openDock, 'the dock');
    await waitFor(() => document.querySelectorAll('[data-testid="file-tree"] [data-path]').length > 0, 'the tree');
  });
  after(() => session?.stop());

  it('text typed in Split is the text of Edit and of Preview, and the save writes it', async () => {
    const md = at('README.md');
    await openTreeFile(main, md);
    await waitFor(() => document.querySelector('[data-testid="markdown-preview"] h1')?.textContent === 'Title', 'the preview');
    await main.exec(clickNamed, 'Split', editorOf(md));
    await editorHolds(md, 'First line.');
    await typeInEditor(md, 'key:ctrl+End', 'Typed in split.');
    await main.exec(clickNamed, 'Edit', editorOf(md));
    await editorHolds(md, 'Typed in split.');
    assert.equal(await activeDirty(), true, 'the tab stays dirty');
    await typeInEditor(md, 'key:ctrl+End', ' And in edit.');
    await main.exec(clickNamed, 'Preview', editorOf(md));
    await waitFor(() => document.querySelector('[data-testid="markdown-preview"]')?.innerText.includes('Typed in split. And in edit.'), 'the preview of both edits');
    await main.exec(clickNamed, 'Split', editorOf(md));
    await editorHolds(md, 'Typed in split. And in edit.');
    await pressKeys('ctrl+s');
    await pollUntil(() => readFileSync(md, 'utf8') === '# Title\n\nFirst line.\nTyped in split. And in edit.', { what: 'both edits on disk' });
  });

  it('a clean tab reloads a file changed on disk when it is shown again', async () => {
    const b = at('b.txt');
    await openTreeFile(main, b);
    await editorHolds(b, 'one');
    await openTreeFile(main, at('c.txt'));
    writeFileSync(b, 'one\nchanged by another program\n');
    await activateTab('b.txt');
    await editorHolds(b, 'changed by another program');
    assert.equal(await activeDirty(), false);
  });

  it('saving over a file that changed on disk asks: Cancel keeps the disk, Overwrite writes, Reload takes the disk', async () => {
    const b = at('b.txt');
    await typeInEditor(b, 'key:ctrl+End', 'mine');
    writeFileSync(b, 'theirs, longer than before\n');
    await pressKeys('ctrl+s');
    await waitFor(diskDialog, 'the question');
    assert.deepEqual(await main.exec(diskDialog), {
      title: 'b.txt changed on disk',
      text: 'It changed after you opened it. Save over it, or reload it and lose your edits?',
      buttons: ['Overwrite', 'Reload', 'Cancel'],
    });
    await pngOf(desktop, artifacts, 'changed-on-disk');
    await main.exec(clickNamed, 'Cancel', '[role="alertdialog"]');
    await waitFor(() => !document.querySelector('[role="alertdialog"]'), 'the question closed');
    assert.equal(readFileSync(b, 'utf8'), 'theirs, longer than before\n');
    assert.equal(await activeDirty(), true, 'the edits stay');

    await pressKeys('ctrl+s');
    await waitFor(diskDialog, 'the question again');
    await main.exec(clickNamed, 'Overwrite', '[role="alertdialog"]');
    await pollUntil(() => readFileSync(b, 'utf8') === 'one\nchanged by another program\nmine', { what: 'the edits written over' });
    await tabTurnsClean();

    // A save right after its own save asks nothing.
    await typeInEditor(b, ' again');
    await pressKeys('ctrl+s');
    await pollUntil(() => readFileSync(b, 'utf8').endsWith('mine again'), { what: 'the second save' });
    assert.equal(await main.exec(diskDialog), null);

    await typeInEditor(b, 'key:ctrl+End', ' lost');
    writeFileSync(b, 'from the agent\n');
    await pressKeys('ctrl+s');
    await waitFor(diskDialog, 'the question once more');
    await main.exec(clickNamed, 'Reload', '[role="alertdialog"]');
    await pollUntil(async () => (await main.exec(editorText, b)) === 'from the agent\n', { timeout: 30000, what: 'the disk text' }).catch(async (e) => {
      throw new Error(`${e.message}; the editor held ${JSON.stringify(await main.exec(editorText, b))}`);
    });
    await tabTurnsClean();
    assert.equal(readFileSync(b, 'utf8'), 'from the agent\n');
  });

  it('a file with a Latin-1 byte opens read-only under a banner until "Edit anyway"; untouched it is never written', async () => {
    const f = at('latin1.txt');
    const bytes = readFileSync(f);
    await openTreeFile(main, f);
    await editorHolds(f, 'second line');
    await waitFor(() => document.querySelector('[data-testid="invalid-utf8"]')?.innerText.includes('This file is not valid UTF-8; saving would change 1 bytes'), 'the banner');
    await pngOf(desktop, artifacts, 'invalid-utf8');
    await main.exec((sel) => (document.querySelector(sel).focus(), true), `${editorOf(f)} .cm-content`);
    await pressKeys('End');
    await desktop.x.xdotool('type', '--delay', 20, 'zz');
    await pressKeys('ctrl+s');
    await sleep(500);
    assert.equal(await main.exec(editorText, f), 'caf\ufffd au lait\nsecond line\n');
    assert.ok(readFileSync(f).equals(bytes), 'the file is untouched');
    await main.exec(clickNamed, 'Edit anyway', editorOf(f));
    await waitFor(() => !document.querySelector('[data-testid="invalid-utf8"]'), 'the banner gone');
    await typeInEditor(f, 'key:ctrl+End', 'third');
    await pressKeys('ctrl+s');
    await pollUntil(() => readFileSync(f, 'utf8') === 'caf\ufffd au lait\nsecond line\nthird', { what: 'the save after "Edit anyway"' });
  });

  it('Changes shows names with a space or a non-ASCII letter as they are, with their counts and their compare', async () => {
    await main.exec(dockTab, 'Changes');
    await waitFor(() => document.querySelectorAll('[data-testid="change-row"]').length >= 2, 'the changes');
    const rows = await main.exec(changeRows);
    assert.ok(rows.includes('my notes.txt Modified +2 -1'), JSON.stringify(rows));
    assert.ok(rows.includes('naïve.txt Modified +1 -1'), JSON.stringify(rows));
    await main.exec(clickChangeRow, 'my notes.txt');
    await waitFor((sel) => document.querySelector(sel)?.innerText.includes('c'), 'the working copy', DIFF_RIGHT);
    const labels = await main.exec(() => document.querySelector('[data-testid="diff-view"]').innerText);
    assert.ok(labels.includes('Working copy') && !labels.includes('Working copy (deleted)'), labels);
    await pngOf(desktop, artifacts, 'changes-names');
  });

  it('Changes is current after a save and a create made in the dock, without Refresh', async () => {
    await main.exec(dockTab, 'Files');
    const mod = at('mod.txt');
    await openTreeFile(main, mod);
    await editorHolds(mod, 'keep');
    await typeInEditor(mod, 'key:ctrl+End', 'more');
    await pressKeys('ctrl+s');
    await pollUntil(() => readFileSync(mod, 'utf8') === 'keep\nmore', { what: 'mod.txt saved' });
    await main.exec(dockTab, 'Changes');
    await listed('mod.txt Modified +1');
    await main.exec(dockTab, 'Files');
    await main.exec(clickNamed, 'New file');
    await typeKeys(desktop, main, '[data-testid="name-box"]', 'fresh.txt', 'key:Return');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`), 'the new file', at('fresh.txt'));
    await main.exec(dockTab, 'Changes');
    await listed('fresh.txt Untracked');
  });

  it('unsaved working-copy edits are asked about before another file, "Raw git diff" and a project switch', async () => {
    await main.exec(clickChangeRow, 'naïve.txt');
    await waitFor((sel) => document.querySelector(sel)?.innerText.includes('Y'), 'the naïve compare', DIFF_RIGHT);
    await typeKeys(desktop, main, DIFF_RIGHT, 'key:ctrl+End', 'kept');
    await main.exec(recordQuestions, false);
    await main.exec(clickChangeRow, 'my notes.txt');
    await main.exec(clickNamed, 'Raw git diff');
    await main.exec((p) => (document.querySelector(`[title="${p}"] [role="button"]`).click(), true), other);
    await sleep(300);
    assert.deepEqual((await main.exec(tabNames)).filter((t) => t.dirty), [], 'no editor tab has edits');
    assert.deepEqual(await main.exec(() => window.asked), [
      'naïve.txt has unsaved changes. Discard them?',
      'naïve.txt has unsaved changes. Discard them?',
      'naïve.txt has unsaved changes. Switch the project anyway?',
    ]);
    assert.equal(await main.exec(() => document.querySelector('[data-testid="project-trigger"]').textContent), 'proj');
    assert.ok((await main.exec((sel) => document.querySelector(sel).innerText, DIFF_RIGHT)).includes('kept'), 'the edits stay');
    await main.exec(recordQuestions, true);
    await main.exec(clickChangeRow, 'my notes.txt');
    await waitFor((sel) => document.querySelector(sel)?.innerText.includes('c'), 'the other file after agreeing', DIFF_RIGHT);
    assert.equal(readFileSync(at('naïve.txt'), 'utf8'), 'x\nY\n');
  });

  it('a working copy saved over a file that changed on disk asks first; Overwrite writes the edits', async () => {
    const notes = at('my notes.txt');
    await typeKeys(desktop, main, DIFF_RIGHT, 'key:ctrl+End', 'd');
    writeFileSync(notes, 'changed meanwhile\n');
    await pressKeys('ctrl+s');
    await waitFor(diskDialog, 'the question');
    assert.equal((await main.exec(diskDialog)).title, 'my notes.txt changed on disk');
    assert.equal(readFileSync(notes, 'utf8'), 'changed meanwhile\n');
    await main.exec(clickNamed, 'Overwrite', '[role="alertdialog"]');
    await pollUntil(() => readFileSync(notes, 'utf8') === 'a\nB\nc\nd', { what: 'the working copy written over' });
  });

  it('New file onto an existing name shows why after the refresh; a rejected character is named under the box', async () => {
    await main.exec(dockTab, 'Files');
    await main.exec(clickNamed, 'New file');
    await typeKeys(desktop, main, '[data-testid="name-box"]', 'c.txt', 'key:Return');
    await waitFor(() => document.querySelector('[data-testid="file-tree"] [role="alert"]')?.innerText.includes('A file or folder with that name already exists.'), 'the clash shown');
    await sleep(500);
    assert.ok((await main.exec(() => document.querySelector('[data-testid="file-tree"] [role="alert"]')?.innerText ?? '')).includes('already exists'), 'it stays after the refresh');
    await main.exec(clickNamed, 'New file');
    await typeKeys(desktop, main, '[data-testid="name-box"]', 'a:b', 'key:Return');
    await waitFor(() => document.querySelector('[data-testid="name-box-hint"]')?.textContent === "A name can't contain :", 'the character named');
    assert.ok(await main.exec(() => !!document.querySelector('[data-testid="name-box"]')), 'the box stays open');
    await pngOf(desktop, artifacts, 'rejected-name');
    await pressKeys('Escape');
  });

  it('controls stay usable: the active tab is scrolled into the strip, the gutter covers text scrolled under it, the writing panel leaves the editor 320 px', async () => {
    await main.exec(dockTab, 'Files');
    const many = Array.from({ length: 16 }, (_, i) => at('many', `file-number-${String(i).padStart(2, '0')}.txt`));
    mkdirSync(at('many'));
    for (const f of many) writeFileSync(f, 'x\n');
    writeFileSync(at('many', 'wide.ts'), `export const wide = "${'w'.repeat(600)}";\n`);
    await main.exec(clickNamed, 'Refresh');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`), 'the folder listed', at('many'));
    await main.exec((p) => (document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`).click(), true), at('many'));
    await waitFor((p) => !!document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`), 'the folder open', many[15]);
    for (const f of many) await openTreeFile(main, f);
    // The first of them, opened again from the tree, is the active tab far to the left.
    await openTreeFile(main, many[0]);
    const inStrip = () => {
      const strip = document.querySelector('[data-testid="tab-strip"] [role="tablist"]').getBoundingClientRect();
      const tab = document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"]').getBoundingClientRect();
      return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
    };
    await waitFor(inStrip, 'the active tab in sight');

    const wide = at('many', 'wide.ts');
    await openTreeFile(main, wide);
    await editorHolds(wide, 'export const wide');
    const covered = await main.exec((sel) => {
      const scroller = document.querySelector(`${sel} .cm-scroller`);
      scroller.scrollLeft = 400;
      return getComputedStyle(document.querySelector(`${sel} .cm-gutters`)).backgroundColor;
    }, editorOf(wide));
    assert.ok(!['transparent', 'rgba(0, 0, 0, 0)'].includes(covered), `the gutter is ${covered}`);

    const md = at('README.md');
    await openTreeFile(main, md);
    await main.exec(clickNamed, 'Edit', editorOf(md));
    await editorHolds(md, 'First line.');
    await main.exec(clickNamed, 'Nolari Scrivo: spelling & grammar', editorOf(md));
    await waitFor(() => !!document.querySelector('[data-testid="writing-panel"]'), 'the writing panel');
    const widths = await main.exec((sel) => ({
      editor: document.querySelector(`${sel} .cm-editor`).getBoundingClientRect().width,
      area: document.querySelector(sel).getBoundingClientRect().width,
    }), editorOf(md));
    assert.ok(widths.editor >= Math.min(320, widths.area), JSON.stringify(widths));
    await pngOf(desktop, artifacts, 'writing-panel');
    await main.exec(clickNamed, 'Hide Nolari Scrivo', editorOf(md));
  });

  it('a project switch never writes its cd into a half-typed line; it does once the line is cleared', async () => {
    await main.exec(dockTab, 'Terminal');
    await waitFor(() => !!document.querySelector('[data-testid="terminal-view"]:not([hidden]) textarea'), 'a terminal');
    await main.exec(() => ([...document.querySelectorAll('[data-testid="terminal-view"]')].find((v) => !v.hidden).querySelector('textarea').focus(), true));
    await desktop.x.xdotool('type', '--delay', 20, 'echo $((40+2))');
    await pressKeys('Return');
    await pollUntil(async () => (await main.exec(shownTerminal)).split('\n').some((l) => l.trim() === '42'), { timeout: 30000, what: 'the shell answering' });
    await desktop.x.xdotool('type', '--delay', 20, 'echo half');
    await pollUntil(async () => (await main.exec(shownTerminal)).includes('echo half'), { timeout: 30000, what: 'the half-typed line' });
    await main.exec(recordQuestions, true);
    await main.exec(dockTab, 'Files');
    await main.exec((p) => (document.querySelector(`[title="${p}"] [role="button"]`).click(), true), other);
    await waitFor(() => document.querySelector('[data-testid="project-trigger"]').textContent === 'other', 'the other project');
    await main.exec(dockTab, 'Terminal');
    await sleep(3500);
    const held = await terminalText();
    assert.ok(!held.includes("cd '"), `no cd while the line holds text: ${held}`);
    await main.exec(() => ([...document.querySelectorAll('[data-testid="terminal-view"]')].find((v) => !v.hidden).querySelector('textarea').focus(), true));
    await pressKeys('ctrl+u');
    await pollUntil(async () => (await terminalText()).includes(`cd '${other}'`), { timeout: 30000, what: 'the cd once the line is cleared' }).catch(async (e) => {
      throw new Error(`${e.message}; the terminal showed ${JSON.stringify(await main.exec(shownTerminal))}`);
    });
    await desktop.x.xdotool('type', '--delay', 20, 'pwd');
    await pressKeys('Return');
    await pollUntil(async () => (await terminalText()).includes(`pwd${other}`), { timeout: 30000, what: 'the shell in the other project' });
    assert.ok(!(await terminalText()).includes('echo halfcd'), 'never joined to the typed text');
    await pngOf(desktop, artifacts, 'terminal-cd');
  });

  it('Sign out with an unsaved edit asks first; declined, the edit stays', async () => {
    const draft = join(other, 'draft.md');
    writeFileSync(draft, 'Plan\n');
    await main.exec(dockTab, 'Files');
    await main.exec(clickNamed, 'Refresh');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`), 'the draft listed', draft);
    await openTreeFile(main, draft);
    await main.exec(clickNamed, 'Edit', editorOf(draft));
    await editorHolds(draft, 'Plan');
    await typeInEditor(draft, 'key:ctrl+End', 'not saved yet');
    await showSettingsPage(desktop, 'General');
    await main.exec(recordQuestions, false);
    await main.exec(clickNamed, 'Sign out');
    await sleep(500);
    assert.deepEqual(await main.exec(() => window.asked), ['draft.md has unsaved changes. Sign out anyway?']);
    assert.ok(await main.exec(() => !!document.querySelector('button[title^="Hide sidebar"]')), 'still signed in');
    await editorHolds(draft, 'not saved yet');
    assert.equal(await activeDirty(), true, 'the tab keeps its edit');
    await main.exec(recordQuestions, true);
    await main.exec(clickNamed, 'Sign out');
    await waitFor(() => document.body.innerText.includes('Welcome to Nolari Zuvavez'), 'the welcome page');
    assert.equal(readFileSync(draft, 'utf8'), 'Plan\n');
  });
});
