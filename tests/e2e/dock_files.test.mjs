// The workspace dock's Files and Changes tabs in the real app: a project
// opened through the GTK folder chooser, the tree, the editor and its saves
// (CR LF kept on every path), compare tabs, the tree's menu, and git changes.
// Screenshots go to <build>/e2e-artifacts/dock_files/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { pollUntil, sleep } from './harness/poll.mjs';
import { clickElement } from './harness/elements.mjs';
import { DIFF_RIGHT, artifactsFor, clickNamed, contextMenuOn, dockTab, editorText, openDock, pngOf, restartWithStorage, startDockDesktop, statusBar, tabNames, treeRows, typeKeys, openTreeFile } from './harness/dock.mjs';

const { Key } = webdriver;
const artifacts = artifactsFor('dock_files');
const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], { cwd, encoding: 'utf8' });

describe('the dock: files, editor, compare and changes', { timeout: 400000 }, () => {
  let session, desktop, main, proj;
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 30000, what });
  const at = (...p) => join(proj, ...p);

  const typeInto = (selector, ...steps) => typeKeys(desktop, main, selector, ...steps);
  const typeInEditor = (path, ...steps) => typeInto(`[data-testid="file-editor"][data-path="${path}"] .cm-content`, ...steps);
  const openFile = (path) => openTreeFile(main, path);

  // Types the folder into the GTK chooser's location box and selects it.
  async function chooseFolder(path) {
    const dialog = await pollUntil(async () => (await desktop.x.windowsTitled('Add a project folder'))[0], { timeout: 20000, what: 'the folder chooser' });
    await desktop.x.xdotool('windowactivate', '--sync', dialog);
    await sleep(500);
    // Out of Recent first: there the typed location is not taken.
    await desktop.x.xdotool('key', 'alt+Home');
    await sleep(500);
    await desktop.x.xdotool('key', 'ctrl+l');
    await desktop.x.xdotool('type', '--delay', 15, path);
    await sleep(800);
    // The box completes a folder name inline (selected): Delete drops that.
    await desktop.x.xdotool('key', 'Delete');
    await sleep(300);
    await desktop.x.xdotool('key', 'Return');
    await sleep(800);
    // With the folder opened rather than chosen, the chooser's own Select takes it.
    if ((await desktop.x.windowsTitled('Add a project folder')).length) await desktop.x.xdotool('key', 'Return');
    await pollUntil(async () => (await desktop.x.windowsTitled('Add a project folder')).length === 0, { timeout: 20000, what: 'the chooser closed' });
  }

  before(async () => {
    session = await startDockDesktop();
    ({ desktop, main } = session);
    proj = join(desktop.dirs.home, 'proj');
    mkdirSync(at('src', 'deep'), { recursive: true });
    mkdirSync(at('node_modules', 'x'), { recursive: true });
    mkdirSync(at('Docs'));
    writeFileSync(at('README.md'), '# Title\n\nSome *text*.\n');
    writeFileSync(at('b.txt'), 'one\n');
    writeFileSync(at('src', 'main.ts'), 'export const a = 1;\n');
    writeFileSync(at('src', 'deep', 'needle.ts'), 'x\n');
    writeFileSync(at('crlf.txt'), 'first\r\nsecond\r\n');
    writeFileSync(at('data.json'), '{"a":[1,2],"b":"c"}\n');
    writeFileSync(at('big.txt'), Buffer.alloc(5 * 1024 * 1024 + 1, 'a'));
    writeFileSync(at('left.txt'), 'alpha\nbeta\ngamma\ndelta\n');
    writeFileSync(at('right.txt'), 'alpha\r\nBETA\r\ngamma\r\ndelta\r\nepsilon\r\n');
    git(proj, 'init', '-q');
  });
  after(() => session?.stop());

  it('Files shows the picker with no project; "Open folder…" through the chooser lists the folder', async () => {
    await waitFor(openDock, 'the dock');
    await waitFor(() => !!document.querySelector('[data-testid="project-picker"]'), 'the project picker');
    assert.equal(await main.exec(() => document.querySelector('[data-testid="project-picker"] h3')), null, 'no Recent list without projects');
    await main.exec(clickNamed, 'Open folder…', '[data-testid="project-picker"]');
    await chooseFolder(proj);
    await waitFor(() => document.querySelectorAll('[data-testid="file-tree"] [data-path]').length > 0, 'the tree');
    assert.deepEqual(await main.exec(treeRows), ['Docs', 'src', 'b.txt', 'big.txt', 'crlf.txt', 'data.json', 'left.txt', 'README.md', 'right.txt']);
    assert.equal(await main.exec(() => document.querySelector('[data-testid="project-trigger"]').textContent), 'proj');
    await main.exec(() => [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.textContent === 'src').click());
    await waitFor(() => document.querySelectorAll('[data-testid="file-tree"] [data-path]').length === 11, 'src expanded');
    await pngOf(desktop, artifacts, 'tree');
  });

  it('Ctrl+P finds a file and Enter opens it', async () => {
    await desktop.inWindow('main', async (driver) => {
      await clickElement(driver, '[data-testid="file-tree"] span[title]');
      await driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
      const box = await driver.switchTo().activeElement();
      assert.equal(await box.getAttribute('aria-label'), 'Go to file');
      await box.sendKeys('needle');
    });
    await waitFor(() => document.querySelectorAll('[data-testid="search-results"] [role="option"]').length === 1, 'the search result');
    await desktop.inWindow('main', async (driver) => (await driver.switchTo().activeElement()).sendKeys(Key.ENTER));
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`), 'the needle tab', at('src', 'deep', 'needle.ts'));
    assert.deepEqual((await main.exec(tabNames)).map((t) => t.name), ['needle.ts']);
  });

  it('typed text saved with Ctrl+S is on disk byte for byte; a CR LF file stays CR LF and its tab clean', async () => {
    const path = at('b.txt');
    await openFile(path);
    await waitFor((p) => document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`)?.innerText.includes('one'), 'the text', path);
    await typeInEditor(path, 'key:ctrl+End', 'two é ✓', 'key:ctrl+s');
    await pollUntil(() => readFileSync(path, 'utf8') === 'one\ntwo é ✓', { what: 'the saved file' });
    const crlf = at('crlf.txt');
    await openFile(crlf);
    await waitFor((p) => document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`)?.innerText.includes('second'), 'the CR LF text', crlf);
    assert.ok((await main.exec(statusBar, crlf)).includes('CRLF'));
    await typeInEditor(crlf, 'key:ctrl+End', 'third', 'key:ctrl+s');
    await pollUntil(() => readFileSync(crlf, 'utf8') === 'first\r\nsecond\r\nthird', { what: 'the CR LF file saved' });
    await waitFor(() => document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"]')?.dataset.dirty === undefined, 'a clean tab');
    await pngOf(desktop, artifacts, 'editor');
  });

  it('a file of 5 MiB and one byte is too large to edit; Format JSON indents and marks the tab dirty', async () => {
    await openFile(at('big.txt'));
    await waitFor((p) => document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`)?.innerText.includes('File too large to edit here'), 'the too-large note', at('big.txt'));
    const json = at('data.json');
    await openFile(json);
    await waitFor((p) => document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`)?.innerText.includes('"a"'), 'the JSON', json);
    await main.exec(clickNamed, 'Format JSON', `[data-testid="file-editor"][data-path="${json}"]`);
    await waitFor(() => document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"]')?.dataset.dirty === 'true', 'a dirty tab');
    await desktop.inWindow('main', (driver) => driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform());
    await pollUntil(() => readFileSync(json, 'utf8') === '{\n  "a": [\n    1,\n    2\n  ],\n  "b": "c"\n}\n', { what: 'the formatted JSON on disk' });
  });

  it('a Markdown file opens in Preview, shows Split, and closing it dirty asks', async () => {
    const md = at('README.md');
    await openFile(md);
    await waitFor(() => document.querySelector('[data-testid="markdown-preview"] h1')?.textContent === 'Title', 'the preview');
    await main.exec(clickNamed, 'Split', `[data-testid="file-editor"][data-path="${md}"]`);
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`) && !!document.querySelector('[data-testid="markdown-preview"]'), 'editor and preview', md);
    await typeInEditor(md, 'key:ctrl+End', 'More words.');
    await waitFor(() => document.querySelector('[data-testid="markdown-preview"]').innerText.includes('More words.'), 'the preview following');
    await pngOf(desktop, artifacts, 'markdown-split');
    const asked = await main.exec(() => {
      const asked = [];
      window.confirm = (q) => (asked.push(q), false);
      document.querySelector('[data-testid="tab-strip"] [role="tab"][aria-selected="true"] button').click();
      return asked;
    });
    assert.deepEqual(asked, ['README.md has unsaved changes. Close it anyway?']);
    assert.ok((await main.exec(tabNames)).some((t) => t.name === 'README.md'), 'a declined question keeps the tab');
  });

  it('a long file scrolls under the wheel, in the editor and in the Markdown preview', async () => {
    const deep = at('src', 'deep');
    const code = join(deep, 'long.ts');
    const prose = join(deep, 'long.md');
    writeFileSync(code, Array.from({ length: 3000 }, (_, i) => `export const line${i} = ${i};`).join('\n'));
    writeFileSync(prose, Array.from({ length: 400 }, (_, i) => `Paragraph ${i}.`).join('\n\n'));
    await main.exec(clickNamed, 'Refresh');
    await main.exec((p) => document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`).click(), deep);
    await waitFor((p) => !!document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`), 'the long files listed', prose);
    const win = await desktop.xWindow('main');
    // Wheel notches over the middle of `scroller`, which then has scrolled.
    const wheel = async (scroller) => {
      const { x, y } = await main.exec((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
      }, scroller);
      await desktop.x.xdotool('mousemove', '--window', win, x, y);
      await desktop.x.xdotool('click', '--repeat', 5, '--delay', 40, 5);
      await waitFor((sel) => document.querySelector(sel).scrollTop > 0, `${scroller} scrolled`, scroller);
    };
    await openFile(code);
    await waitFor((p) => document.querySelector(`[data-testid="file-editor"][data-path="${p}"] .cm-content`)?.innerText.includes('line0'), 'the long text', code);
    await wheel(`[data-testid="file-editor"][data-path="${code}"] .cm-scroller`);
    await openFile(prose);
    const preview = `[data-testid="file-editor"][data-path="${prose}"] [data-testid="markdown-preview"]`;
    await waitFor((sel) => document.querySelector(sel)?.innerText.includes('Paragraph 399.'), 'the long preview', preview);
    await wheel(preview);
  });

  it('the context menu: a new file in a sub-folder opens; rename keeps its tab and edits; delete closes it', async () => {
    await main.exec(contextMenuOn, at('Docs'));
    await main.exec(clickNamed, 'New file', '[role="menu"]');
    await typeInto('[data-testid="name-box"]', 'notes.md', 'key:Return');
    const notes = at('Docs', 'notes.md');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`), 'the new file tab', notes);
    assert.ok(existsSync(notes));
    // The mode buttons come once the file's text has loaded.
    await waitFor(clickNamed, 'the Edit button', 'Edit', `[data-testid="file-editor"][data-path="${notes}"]`);
    await typeInEditor(notes, 'unsaved words');
    await main.exec(contextMenuOn, notes);
    await main.exec(clickNamed, 'Rename', '[role="menu"]');
    await typeInto('[data-testid="name-box"]', 'key:ctrl+a', 'plan.md', 'key:Return');
    const plan = at('Docs', 'plan.md');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`), 'the renamed tab', plan);
    assert.ok(existsSync(plan) && !existsSync(notes));
    assert.equal(await main.exec(editorText, plan), 'unsaved words', 'the edits survive the rename');
    const tab = (await main.exec(tabNames)).find((t) => t.name === 'plan.md');
    assert.equal(tab.dirty, true);
    await main.exec(() => (window.confirm = () => true));
    await main.exec(contextMenuOn, plan);
    await main.exec(clickNamed, 'Delete', '[role="menu"]');
    await waitFor(() => !document.querySelector('[data-testid="tab-strip"]')?.innerText.includes('plan.md'), 'the tab closed');
    assert.ok(!existsSync(plan));
  });

  it('"Select for compare" then "Compare with …" opens a compare whose badge counts; its right side saves with CR LF', async () => {
    await main.exec(contextMenuOn, at('left.txt'));
    await main.exec(clickNamed, 'Select for compare', '[role="menu"]');
    await main.exec(contextMenuOn, at('right.txt'));
    await main.exec(clickNamed, 'Compare with left.txt', '[role="menu"]');
    await waitFor(() => /changes?$/.test(document.querySelector('[data-testid="change-badge"]')?.textContent ?? ''), 'the compare badge');
    assert.equal(await main.exec(() => document.querySelector('[data-testid="change-badge"]').textContent), '2 changes');
    await typeInto(DIFF_RIGHT, 'key:ctrl+Home', 'zeta ', 'key:ctrl+s');
    await pollUntil(() => readFileSync(at('right.txt'), 'utf8') === 'zeta alpha\r\nBETA\r\ngamma\r\ndelta\r\nepsilon\r\n', { what: 'the compare saved with CR LF' });
    await pngOf(desktop, artifacts, 'compare');
    // A PDF is refused with the text-file message.
    writeFileSync(at('doc.pdf'), '%PDF-1.4\n');
    await main.exec(clickNamed, 'Refresh');
    await waitFor((p) => !!document.querySelector(`[data-testid="file-tree"] [data-path="${p}"]`), 'the PDF row', at('doc.pdf'));
    await main.exec(contextMenuOn, at('doc.pdf'));
    await main.exec(clickNamed, 'Compare with left.txt', '[role="menu"]');
    await waitFor(() => document.querySelector('[data-testid="compare-error"]')?.textContent === 'doc.pdf is not a text file - only text files can be compared.', 'the refusal');
  });

  it('Changes lists Modified, Untracked and Deleted; an edit saved in the compare lands on disk and the counts change', async () => {
    const repo = at('repo');
    mkdirSync(repo);
    writeFileSync(join(repo, 'mod.txt'), 'a\r\nb\r\n');
    writeFileSync(join(repo, 'gone.txt'), 'bye\n');
    git(repo, 'init', '-q');
    git(repo, 'add', '.');
    git(repo, 'commit', '-qm', 'start');
    writeFileSync(join(repo, 'mod.txt'), 'a\r\nB\r\n');
    rmSync(join(repo, 'gone.txt'));
    writeFileSync(join(repo, 'new.txt'), 'fresh\n');
    // The repository becomes the project through the project menu's chooser.
    await main.exec(() => (window.confirm = () => true));
    await main.exec(() => document.querySelector('[data-testid="project-trigger"]').closest('button').click());
    await main.exec(clickNamed, 'Open folder…', '[role="menu"]');
    await chooseFolder(repo);
    await waitFor(() => document.querySelector('[data-testid="project-trigger"]').textContent === 'repo', 'the repository as project');
    await main.exec(dockTab, 'Changes');
    await waitFor(() => document.querySelectorAll('[data-testid="change-row"]').length === 3, 'three changes');
    const rows = await main.exec(() => [...document.querySelectorAll('[data-testid="change-row"]')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(rows.sort(), ['gone.txt Deleted -1', 'mod.txt Modified +1 -1', 'new.txt Untracked'].sort());
    await main.exec(() => [...document.querySelectorAll('[data-testid="change-row"]')].find((r) => r.innerText.includes('mod.txt')).click());
    await waitFor((sel) => document.querySelector(sel)?.innerText.includes('B'), 'HEAD against the working copy', DIFF_RIGHT);
    await typeInto(DIFF_RIGHT, 'key:ctrl+End', 'c', 'key:ctrl+s');
    await pollUntil(() => readFileSync(join(repo, 'mod.txt'), 'utf8') === 'a\r\nB\r\nc', { what: 'the working copy saved with CR LF' });
    await waitFor(() => [...document.querySelectorAll('[data-testid="change-row"]')].some((r) => r.innerText.replace(/\s+/g, ' ').includes('mod.txt Modified +2 -1')), 'the new counts');
    await pngOf(desktop, artifacts, 'changes');
    await main.exec(clickNamed, 'Raw git diff');
    await waitFor(() => document.querySelectorAll('[data-testid="raw-diff"] [data-kind="add"]').length > 0, 'the raw diff');
    const kinds = await main.exec(() => [...document.querySelectorAll('[data-testid="raw-diff"] [data-kind]')].map((l) => [l.dataset.kind, getComputedStyle(l).backgroundColor]));
    assert.ok(kinds.some(([k, bg]) => k === 'add' && bg !== 'rgba(0, 0, 0, 0)'), 'added lines are tinted');
    assert.ok(kinds.some(([k]) => k === 'hunk'));
  });

  it('every stored dock setting keeps its value across a restart', async () => {
    await main.exec(() => {
      localStorage.setItem('trovik-editor-wrap', 'on');
      localStorage.setItem('trovik-tree-open', 'off');
      localStorage.setItem('trovik-diff-layout', 'unified');
      localStorage.setItem('trovik-diff-collapse', 'off');
      localStorage.setItem('trovik-term-font', '15');
      localStorage.setItem('trovik-term-shell', 'default');
      return true;
    });
    const keys = ['trovik-editor-wrap', 'trovik-tree-open', 'trovik-diff-layout', 'trovik-diff-collapse', 'trovik-changes-view', 'trovik-term-font', 'trovik-term-shell'];
    const before = await main.exec((k) => k.map((key) => localStorage.getItem(key)), keys);
    assert.equal(before[4], 'raw');
    main = await restartWithStorage(desktop, 'unified');
    assert.deepEqual(await main.exec((k) => k.map((key) => localStorage.getItem(key)), keys), before);
    await waitFor(openDock, 'the dock after the restart');
    await main.exec(dockTab, 'Changes');
    await waitFor(() => document.querySelectorAll('[data-testid="change-row"]').length === 3, 'the changes after the restart');
    await main.exec(() => [...document.querySelectorAll('[data-testid="change-row"]')].find((r) => r.innerText.includes('mod.txt')).click());
    await waitFor(() => document.querySelector('[role="radio"][aria-checked="true"]')?.textContent === 'Raw git diff', 'the raw view still chosen');
  });
});
