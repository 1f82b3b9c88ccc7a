// The writing check in the dock's editor, in the real app: underlines after a
// pause, the suggestion card, edits that drop an underline, Ignore, Turn rule
// off with its upload to the fake backend's writing area, the panel's open
// state across a restart, and "Check as I write" off and on again.
// Screenshots go to <build>/e2e-artifacts/dock_writing/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pollUntil, sleep } from './harness/poll.mjs';
import { artifactsFor, clickNamed, openDock, pngOf, restartWithStorage, startDockDesktop, statusBar } from './harness/dock.mjs';

const artifacts = artifactsFor('dock_writing');
const USER = { id: 'u-dock', email: 'ada@example.com', name: 'Ada Lovelace', picture: null, plan: 'pro' };

// ---- in the page -----------------------------------------------------------

function underlines() {
  return [...document.querySelectorAll('[data-testid="file-editor"] .scrivo-ul')].map((u) => ({ text: u.textContent, cls: u.className, color: getComputedStyle(u).textDecorationColor }));
}

// Rests the pointer on the first underline over `word` (as mouse moves over
// the editor's text), so the card comes up.
function hoverWord(word) {
  const u = [...document.querySelectorAll('[data-testid="file-editor"] .scrivo-ul')].find((e) => e.textContent === word);
  if (!u) return false;
  const r = u.getBoundingClientRect();
  const at = { bubbles: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
  u.dispatchEvent(new MouseEvent('mouseover', at));
  u.dispatchEvent(new MouseEvent('mousemove', at));
  return true;
}

function card() {
  const c = document.querySelector('[data-testid="scrivo-card"]');
  return c ? { struck: c.querySelector('s')?.textContent ?? null, buttons: [...c.querySelectorAll('button')].map((b) => b.textContent), text: c.textContent } : null;
}

function pressInCard(label) {
  const b = [...document.querySelectorAll('[data-testid="scrivo-card"] button')].find((x) => x.textContent === label);
  b.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
  return true;
}

// Puts the caret `offset` characters into the first underline over `word`.
function caretIn(word, offset) {
  const u = [...document.querySelectorAll('[data-testid="file-editor"] .scrivo-ul')].find((e) => e.textContent === word);
  const node = u.firstChild;
  document.querySelector('[data-testid="file-editor"] .cm-content').focus();
  getSelection().collapse(node, offset);
  return true;
}

// Records, each frame, the editor's text and its underlines.
function recordFrames() {
  window.__frames = [];
  const step = () => {
    if (!window.__frames) return;
    const content = document.querySelector('[data-testid="file-editor"] .cm-content');
    window.__frames.push({ text: content.textContent, marks: [...content.querySelectorAll('.scrivo-ul')].map((u) => u.textContent) });
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return true;
}

function takeFrames() {
  const frames = window.__frames;
  window.__frames = undefined;
  return frames;
}

describe('the dock: writing check in the editor', { timeout: 400000 }, () => {
  let session, desktop, main, backend, dir;
  const file = () => join(dir, 'notes.md');
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 30000, what });
  const marks = () => main.exec(underlines);
  const untilMarks = (test, what) =>
    pollUntil(async () => {
      const m = await marks();
      return test(m) && m;
    }, { timeout: 30000, what }).catch(async (e) => {
      throw new Error(`${e.message}; underlines ${JSON.stringify(await marks())}`);
    });

  // Types at the end of the text as the user does (X key events).
  async function typeAtEnd(text) {
    await main.exec(() => {
      const content = document.querySelector('[data-testid="file-editor"] .cm-content');
      content.focus();
      return true;
    });
    await desktop.x.xdotool('windowactivate', '--sync', await desktop.xWindow('main'));
    await desktop.x.xdotool('key', 'ctrl+End');
    await desktop.x.xdotool('type', '--delay', 20, text);
  }

  async function openNotes() {
    await waitFor(openDock, 'the dock');
    await waitFor((p) => {
      const row = [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.dataset.path === p);
      row?.click();
      return !!row;
    }, 'the notes in the tree', file());
    await waitFor(() => !!document.querySelector('[data-testid="file-editor"] [role="radio"]'), 'the mode switch');
    await main.exec(clickNamed, 'Edit');
    await waitFor(() => !!document.querySelector('[data-testid="file-editor"] .cm-content'), 'the editor');
  }

  before(async () => {
    dir = join(mkdtempSync('/tmp/trovik-dock-writing-'), 'docs');
    mkdirSync(dir);
    writeFileSync(file(), 'Notes\n\n');
    session = await startDockDesktop({ projects: [{ path: dir, name: 'docs' }], active: dir });
    ({ desktop, main, backend } = session);
    // The fake's own writing area answers from now on; other calls need nothing.
    await backend.script([
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
      { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [] }, times: 0 },
    ]);
    await openNotes();
  });
  after(() => session?.stop());

  it('underlines "teh" in the correctness colour after the pause, with the badge and the status count', async () => {
    await typeAtEnd('I saw teh cat.');
    const m = await untilMarks((l) => l.some((u) => u.text === 'teh'), 'teh underlined');
    assert.deepEqual(m.find((u) => u.text === 'teh'), { text: 'teh', cls: 'scrivo-ul scrivo-correctness', color: 'rgb(229, 72, 77)' });
    // The badge and the status bar are React's and may draw a frame after the marks.
    await pollUntil(async () => (await main.exec(() => document.querySelector('[data-testid="writing-badge"]')?.textContent)) === '1', {
      timeout: 5000,
      what: 'the badge counting 1',
    });
    await pollUntil(async () => (await main.exec(statusBar, file())).includes('1 issue'), { timeout: 5000, what: 'the status count' });
    await pngOf(desktop, artifacts, 'underline');
  });

  it('the card shows the struck-through word and its replacements, and a replacement applies', async () => {
    await typeAtEnd(' I like wrold one.');
    await untilMarks((l) => l.some((u) => u.text === 'wrold'), 'wrold underlined');
    await main.exec(hoverWord, 'wrold');
    const shown = await pollUntil(() => main.exec(card), { timeout: 10000, what: 'the card' });
    assert.equal(shown.struck, 'wrold');
    assert.equal(shown.buttons[0], 'world');
    assert.ok(shown.buttons.includes('Ignore') && shown.buttons.includes('Add to dictionary'), shown.buttons.join('|'));
    await pngOf(desktop, artifacts, 'card');
    await main.exec(pressInCard, 'world');
    await waitFor(() => document.querySelector('[data-testid="file-editor"] .cm-content').textContent.includes('I like world one.'), 'the replacement in the text');
    assert.equal(await main.exec(card), null);
    assert.ok(!(await marks()).some((u) => u.text === 'wrold'));
  });

  it('an edit inside an underlined word drops its underline at once', async () => {
    await main.exec(caretIn, 'teh', 1);
    await main.exec(recordFrames);
    await desktop.x.xdotool('type', 'x');
    await sleep(250);
    const frames = await main.exec(takeFrames);
    const first = frames.find((f) => f.text.includes('txeh'));
    assert.ok(first, 'the edit reached the editor');
    assert.deepEqual(first.marks.filter((t) => t.includes('eh')), []);
    // Put back for what follows.
    await desktop.x.xdotool('key', 'BackSpace');
    await untilMarks((l) => l.some((u) => u.text === 'teh'), 'teh underlined again');
  });

  it('Ignore removes the rule on that text in any case, also after the next check', async () => {
    await typeAtEnd(' Teh end.');
    await untilMarks((l) => l.filter((u) => u.text.toLowerCase() === 'teh').length === 2, 'both underlined');
    await main.exec(hoverWord, 'Teh');
    await pollUntil(() => main.exec(card), { timeout: 10000, what: 'the card' });
    await main.exec(pressInCard, 'Ignore');
    await untilMarks((l) => !l.some((u) => u.text.toLowerCase() === 'teh'), 'both gone');
    // A new check (after more typing) keeps them out.
    await typeAtEnd(' More words.');
    await sleep(1200);
    assert.ok(!(await marks()).some((u) => u.text.toLowerCase() === 'teh'));
    assert.ok((await main.exec(() => JSON.parse(localStorage.getItem('trovik-scrivo')).ignored)).includes('COMMON_MISSPELLING|teh'));
  });

  it('Turn rule off removes that rule\'s findings and the next reconciliation uploads the preferences', async () => {
    await typeAtEnd(' We could of won.');
    const m = await untilMarks((l) => l.some((u) => u.text === 'could of'), 'could of underlined');
    await main.exec(hoverWord, 'could of');
    const shown = await pollUntil(() => main.exec(card), { timeout: 10000, what: 'the card' });
    assert.ok(shown.buttons.includes('Turn rule off'), shown.buttons.join('|'));
    await main.exec(pressInCard, 'Turn rule off');
    await untilMarks((l) => !l.some((u) => u.text === 'could of'), 'could of gone');
    const rule = await main.exec(() => JSON.parse(localStorage.getItem('trovik-scrivo')).disabledRules);
    assert.equal(rule.length, 1, JSON.stringify(m));
    await main.exec(() => void window.dispatchEvent(new Event('online')));
    const put = await pollUntil(async () => (await backend.requests()).find((r) => r.method === 'PUT' && r.path === '/api/writing/prefs'), { timeout: 20000, what: 'the PUT of the preferences' });
    assert.deepEqual(JSON.parse(put.body).disabledRules, rule);
  });

  it('the panel: it lists the findings, stays open across a restart; "Check as I write" off closes it and clears the underlines, and on again brings them back', async () => {
    await typeAtEnd(' A wrold again.');
    await untilMarks((l) => l.some((u) => u.text === 'wrold'), 'wrold underlined');
    // Saved, so the text after the restart still has something to check.
    await desktop.x.xdotool('key', 'ctrl+s');
    await pollUntil(() => readFileSync(file(), 'utf8').includes('A wrold again.'), { what: 'the saved notes' });
    await main.exec(() => document.querySelector('[data-testid="writing-button"]').click());
    await waitFor(() => !!document.querySelector('[data-testid="writing-panel"]'), 'the panel');
    await waitFor(() => !!document.querySelector('[data-testid="writing-list"] li'), 'the list');
    await pngOf(desktop, artifacts, 'panel');
    assert.equal(await main.exec(() => localStorage.getItem('trovik-scrivo-panel')), 'on');

    main = await restartWithStorage(desktop, 'trovik-scrivo-panel');
    await openNotes();
    await waitFor(() => !!document.querySelector('[data-testid="writing-panel"]'), 'the panel after the restart');
    await untilMarks((l) => l.some((u) => u.text === 'wrold'), 'underlines after the restart');

    await main.exec(clickNamed, 'settings', '[data-testid="writing-panel"]');
    await main.exec(() => document.querySelector('[role="switch"][aria-label="Check as I write"]').click());
    await waitFor(() => !document.querySelector('[data-testid="writing-panel"]'), 'the panel closed');
    assert.deepEqual(await marks(), []);
    assert.ok(!(await main.exec(statusBar, file())).some((t) => /issue/.test(t)));
    await pngOf(desktop, artifacts, 'check-off');

    // The panel still opens, and its switch turns the check back on.
    await main.exec(() => document.querySelector('[data-testid="writing-button"]').click());
    await waitFor(() => !!document.querySelector('[data-testid="writing-panel"]'), 'the panel with the check off');
    await main.exec(clickNamed, 'settings', '[data-testid="writing-panel"]');
    await main.exec(() => document.querySelector('[role="switch"][aria-label="Check as I write"]').click());
    await untilMarks((l) => l.some((u) => u.text === 'wrold'), 'underlines with the check back on');
  });
});
