// The writing checker window as the user drives it in the real app: a GTK
// text field's text captured with Ctrl+Alt+G, its findings underlined and
// fixed, the personal dictionary reconciled with the fake backend's writing
// area, and the corrected text pasted back. Screenshots go to
// <build>/e2e-artifacts/scrivo_window/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import { startDraftDesktop } from './harness/draft.mjs';
import { BACKEND_PORT } from './harness/fake_backend.mjs';
import { signIn, signInReplies } from './harness/agent.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { typeKeysInto } from './harness/elements.mjs';

const { Key } = webdriver;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const artifacts = join(process.env.TROVIK_E2E_ARTIFACTS ? resolve(process.env.TROVIK_E2E_ARTIFACTS) : join(build, 'e2e-artifacts'), 'scrivo_window');

const DRAFT = 'I saw teh cat. i dont know. In order to win we try zorbly.';
const FIXED = "I saw the cat. I don't know. In order to win we try zorbly.";

// What the window shows: its underlined stretches, footer and banner.
const view = (desktop) =>
  desktop.page('scrivo').exec(() => ({
    hint: document.body.textContent.includes('Select text in any app and press'),
    text: document.querySelector('.scrivo-text')?.textContent ?? null,
    segments: [...document.querySelectorAll('.scrivo-seg')].map((b) => b.textContent),
    status: document.querySelector('.scrivo-status')?.textContent ?? null,
    words: document.querySelector('.scrivo-words')?.textContent ?? null,
    scope: document.querySelector('.scrivo-scope')?.textContent ?? null,
    banner: document.querySelector('[role=alert]')?.textContent ?? null,
    applyDisabled: [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Apply')?.disabled ?? null,
  }));

// Waits until the check has settled on what `want` picks out of the view.
async function settled(desktop, pick, want, what) {
  let last;
  await pollUntil(
    async () => {
      last = await view(desktop);
      return last.status !== 'Checking…' && JSON.stringify(pick(last)) === JSON.stringify(want);
    },
    { timeout: 20000, what: `${what}; last seen ${JSON.stringify(last)}` },
  );
  return last;
}

const click = (desktop, name) =>
  desktop.page('scrivo').exec((n) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === n || b.getAttribute('aria-label') === n);
    if (!button) throw new Error(`no button ${n}`);
    button.click();
    return null;
  }, name);

async function screenshot(desktop, name) {
  mkdirSync(artifacts, { recursive: true });
  await sleep(500);
  writeFileSync(join(artifacts, `${name}.png`), await desktop.screenshot('scrivo'));
}

// A reconciliation now, as when the network comes back.
const reconcile = (desktop) => desktop.page('scrivo').exec(() => void window.dispatchEvent(new Event('online')));

describe('writing checker window', { timeout: 600000 }, () => {
  let desktop, field, backend, draft;
  before(async () => {
    draft = await startDraftDesktop(signInReplies(), signIn);
    ({ desktop, field, backend } = draft);
  });
  after(() => draft?.stop());

  const writingRequests = async () =>
    (await backend.requests()).filter((r) => r.path.startsWith('/api/writing/')).map((r) => ({ ...r, line: `${r.method} ${r.path}` }));

  async function captureField(text) {
    const id = Number((await desktop.x.xdotool('search', '--name', '^Draft$')).trim().split(/\s+/)[0]);
    await desktop.x.xdotool('windowactivate', '--sync', id);
    await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: 'the text field to be focused' });
    await desktop.x.xdotool('key', 'ctrl+a', 'BackSpace');
    if (text) await desktop.x.xdotool('type', '--delay', '10', text);
    await pollUntil(() => (field.of('text').at(-1)?.text ?? '') === text, { what: 'the field to hold the draft' });
    await desktop.x.xdotool('key', 'ctrl+alt+g');
    await desktop.waitMapped('scrivo');
  }

  it('before any capture the window shows the hint', async () => {
    assert.deepEqual(await view(desktop), {
      hint: true,
      text: null,
      segments: [],
      status: null,
      words: null,
      scope: null,
      banner: null,
      applyDisabled: null,
    });
  });

  it('Ctrl+Alt+G over the field underlines its findings; a capture made while the page loads is picked up', async () => {
    await captureField(DRAFT);
    const shown = await settled(desktop, (v) => v.segments, ['teh', ' i', 'dont', 'In order to', 'zorbly'], 'the draft underlined');
    assert.equal(shown.text, DRAFT);
    assert.equal(shown.status, '5 issues');
    assert.equal(shown.words, '· 14 words');
    assert.equal(shown.scope, '· whole text in Draft');
    assert.equal(shown.applyDisabled, true);
    await screenshot(desktop, 'captured');

    // The event was heard, but the capture stays pending until read: a page
    // that loads now takes it with scrivo_pending.
    await desktop.page('scrivo').exec(() => void ((window.__beforeReload = true), setTimeout(() => location.reload(), 50)));
    await pollUntil(() => desktop.page('scrivo').exec(() => !window.__beforeReload && !!window.__TROVIK__?.event).catch(() => false), { what: 'the reloaded page' });
    const reloaded = await settled(desktop, (v) => v.segments.length, 5, 'the reloaded page to show the pending capture');
    assert.equal(reloaded.text, DRAFT);
    assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_pending'), { ok: null });
  });

  it('Enter on a segment opens its card; a replacement re-checks; "Add to dictionary" reaches the account', async () => {
    await desktop.inWindow('scrivo', (driver) => typeKeysInto(driver, '.scrivo-seg', Key.ENTER));
    await pollUntil(async () => (await desktop.page('scrivo').exec(() => !!document.querySelector('.scrivo-card'))), { what: 'the card' });
    await click(desktop, 'the');
    let shown = await settled(desktop, (v) => v.segments, [' i', 'dont', 'In order to', 'zorbly'], 'the replacement re-checked');
    assert.equal(shown.status, '4 issues');
    assert.equal(shown.applyDisabled, false);

    await click(desktop, 'zorbly');
    await screenshot(desktop, 'card');
    await click(desktop, 'Add to dictionary');
    shown = await settled(desktop, (v) => v.segments, [' i', 'dont', 'In order to'], 'the word accepted');
    const post = await pollUntil(async () => (await writingRequests()).find((r) => r.line === 'POST /api/writing/dictionary'), {
      what: 'the upload of the word',
    });
    assert.deepEqual(JSON.parse(post.body), { words: ['zorbly'] });
  });

  it('"Fix {n}" applies the fixable findings and leaves the wordy phrase', async () => {
    await click(desktop, 'Fix 2');
    const shown = await settled(desktop, (v) => v.segments, ['In order to'], 'the fixes');
    assert.equal(shown.text, FIXED);
    assert.equal(shown.status, '1 issue');
  });

  it('a removal in the main window reaches this one and the account; a word added on the account comes back', async () => {
    // The main window's dock removes the word as removeDictionaryWord does.
    await desktop.page('main').exec(() => {
      const prefs = JSON.parse(localStorage.getItem('trovik-scrivo'));
      prefs.dictionary = prefs.dictionary.filter((w) => w !== 'zorbly');
      prefs.pendingRemove = [...prefs.pendingRemove, 'zorbly'];
      localStorage.setItem('trovik-scrivo', JSON.stringify(prefs));
      return null;
    });
    await settled(desktop, (v) => v.segments, ['In order to', 'zorbly'], 'the storage event to re-check');
    await reconcile(desktop);
    const removed = await pollUntil(async () => (await writingRequests()).find((r) => r.method === 'DELETE'), { what: 'the deletion' });
    assert.equal(removed.path, '/api/writing/dictionary/zorbly');

    // Another device adds it back to the account.
    const reply = await fetch(`http://127.0.0.1:${BACKEND_PORT}/api/writing/dictionary`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: removed.headers.authorization },
      body: JSON.stringify({ words: ['zorbly'] }),
    });
    assert.equal(reply.status, 200);
    await reconcile(desktop);
    await settled(desktop, (v) => v.segments, ['In order to'], 'the account\'s word to be accepted here');
  });

  it('Ctrl+Enter pastes the corrected text into the field; Escape hides the window', async () => {
    await desktop.inWindow('scrivo', (driver) => typeKeysInto(driver, 'body', Key.chord(Key.CONTROL, Key.ENTER)));
    await pollUntil(() => field.of('text').at(-1)?.text === FIXED, { what: 'the field to hold the corrected text' });
    await desktop.waitMapped('scrivo', false);

    await captureField('The cat sat.');
    await settled(desktop, (v) => [v.status, v.words], ['No issues', '· 3 words'], 'the new capture');
    await desktop.inWindow('scrivo', (driver) => typeKeysInto(driver, 'body', Key.ESCAPE));
    await desktop.waitMapped('scrivo', false);
  });

  // Each finding as [offset, length, id, message, first replacement], read
  // off the page: the offset from the text before its segment, the rest
  // from its card.
  const findings = (desktop) =>
    desktop.page('scrivo').exec(async () => {
      const out = [];
      let offset = 0;
      for (const node of document.querySelector('.scrivo-text').childNodes) {
        if (node.classList.contains('scrivo-seg')) {
          node.click();
          await new Promise((r) => setTimeout(r, 50));
          const card = document.querySelector('.scrivo-card');
          const first = card.querySelector('div.flex-wrap button');
          out.push([offset, node.textContent.length, node.dataset.issue, card.querySelector('p').textContent, first?.textContent ?? null]);
        }
        offset += node.textContent.length;
      }
      return out;
    });

  const setPicky = (picky) =>
    desktop.page('main').exec((on) => {
      const prefs = JSON.parse(localStorage.getItem('trovik-scrivo'));
      localStorage.setItem('trovik-scrivo', JSON.stringify({ ...prefs, picky: on }));
      return null;
    }, picky);

  it('sentences captured from the field give the rules\' findings, in normal and in picky mode', async () => {
    const ROWS = [
      ['I recieve mail.', [[2, 7, 'COMMON_MISSPELLING', '"recieve" is misspelled. Did you mean "receive"?', 'receive']], null],
      ['Your welcome.', [[0, 12, 'CONFUSED_PHRASE', '"Your welcome" is usually a slip for "You\'re welcome".', "You're welcome"]], null],
      ['A honest man came.', [[0, 8, 'A_AN_VOWEL', 'Use "an" instead of "a" before "honest" - it starts with a vowel sound.', 'An honest']], null],
      ['He go home.', [[0, 5, 'HE_SHE_IT_VERB', 'With "He", the verb should be "goes".', 'He goes']], null],
      ['To who it may concern.', [], [[0, 6, 'WHO_WHOM', 'After a preposition, "whom" is the formal choice.', 'To whom']]],
      ['This is very good.', [], [[8, 9, 'WEAK_INTENSIFIER', '"very good" is a weak intensifier. One precise word lands harder: "excellent".', 'excellent']]],
      ['That is just great.', [], [[8, 5, 'FILLER_WORD', '"just" is filler here - the sentence is stronger without it.', 'Remove']]],
    ];
    for (const [text, normal, picky] of ROWS) {
      await captureField(text);
      await settled(desktop, (v) => [v.text, v.segments.length], [text, normal.length], `the findings of ${JSON.stringify(text)}`);
      assert.deepEqual(await findings(desktop), normal, text);
      await setPicky(true);
      const want = picky ?? normal;
      await settled(desktop, (v) => v.segments.length, want.length, `the picky findings of ${JSON.stringify(text)}`);
      assert.deepEqual(await findings(desktop), want, `${text} (picky)`);
      await setPicky(false);
      await settled(desktop, (v) => v.segments.length, normal.length, 'picky off');
    }
    await desktop.page('scrivo').invoke('scrivo_hide');
  });

  it('an empty field gives the capture\'s error in the banner, and no footer', async () => {
    await captureField('');
    const shown = await settled(desktop, (v) => v.banner?.startsWith('No text found.') ?? false, true, 'the banner');
    assert.equal(shown.banner, 'No text found. Click into the text you are writing, or select some, then press Ctrl+Alt+G.');
    assert.equal(shown.scope, null);
    assert.equal(shown.hint, false);
    // Nothing was captured: no count of words, no verdict and nothing to apply.
    assert.deepEqual([shown.status, shown.words, shown.applyDisabled], [null, null, null]);
    await screenshot(desktop, 'no-text');
    await desktop.page('scrivo').invoke('scrivo_hide');
  });
});
