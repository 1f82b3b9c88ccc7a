// The writing checker in the real app: Ctrl+Alt+G copies the text being
// written in a GTK text field out through the CLIPBOARD selection, the
// "scrivo" window shows beside the pointer, scrivo_apply pastes back, and
// another client's clipboard text is there afterwards.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startDraftDesktop } from './harness/draft.mjs';
import { signInReplies, fallbackReplies } from './harness/agent.mjs';
import { adopt, run, start, stopPids, isAlive } from './harness/processes.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { xclipHolding, clipboard } from './harness/clients.mjs';

const SCREEN = { width: 1600, height: 1000 };

async function recordCaptures(desktop) {
  await desktop.page('scrivo').exec(async () => {
    window.__captures = [];
    if (window.__capturesListening) return null;
    window.__capturesListening = true;
    await window.__TROVIK__.event.listen('scrivo-capture', (m) => window.__captures.push(m.payload));
    return null;
  });
}

const takeCaptures = (desktop) => desktop.page('scrivo').exec(() => window.__captures.splice(0));

async function nextCapture(desktop) {
  const got = await pollUntil(
    async () => {
      const list = await desktop.page('scrivo').exec(() => window.__captures.slice());
      return list.length > 0 && list;
    },
    { timeout: 20000, what: 'a scrivo-capture event' },
  );
  await takeCaptures(desktop);
  return got;
}

const lastText = (field) => field.of('text').at(-1)?.text;

// The clipboard's bytes as `type`, or undefined when it is not offered.
function clipboardAs(desktop, type) {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', type, '-o'], { env: desktop.env, stdio: ['ignore', 'pipe', 'ignore'], timeout: 5000 });
  } catch {
    return undefined;
  }
}

describe('writing checker', { timeout: 400000 }, () => {
  let desktop, field, backend, draft;
  before(async () => {
    draft = await startDraftDesktop([...signInReplies(), { path: '/api/*', status: 200, body: { ok: true }, times: 0 }], recordCaptures);
    ({ desktop, field, backend } = draft);
  });
  after(() => draft?.stop());

  const focusField = async () => {
    const id = Number((await desktop.x.xdotool('search', '--name', '^Draft$')).trim().split(/\s+/)[0]);
    await desktop.x.xdotool('windowactivate', '--sync', id);
    await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: 'the text field to be focused' });
  };

  it('a selected word: scope "selection", exactly the word; the other client\'s text is back; the window beside the pointer', async () => {
    await focusField();
    await desktop.x.xdotool('type', '--delay', '20', 'hello world');
    await pollUntil(() => lastText(field) === 'hello world');
    await desktop.x.xdotool('key', 'ctrl+shift+Left');
    const owner = xclipHolding(desktop, 'kept by xclip');
    await pollUntil(async () => (await clipboard(desktop)) === 'kept by xclip');
    await desktop.x.xdotool('mousemove', SCREEN.width - 20, SCREEN.height - 20);
    await desktop.x.xdotool('key', 'ctrl+alt+g');
    const [capture] = await nextCapture(desktop);
    assert.deepEqual(capture, { text: 'world', scope: 'selection', app: 'Draft', error: null });
    assert.equal(await clipboard(desktop), 'kept by xclip');
    const win = await desktop.waitMapped('scrivo');
    assert.deepEqual([win.x, win.y], [SCREEN.width - win.width - 8, SCREEN.height - win.height - 8]);

    assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_pending'), { ok: capture });
    assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_pending'), { ok: null });
    assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_apply', { text: '' }), { err: 'Nothing to apply.' });
    assert.equal((await desktop.x.info(await desktop.xWindow('scrivo'))).mapped, true);

    assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_apply', { text: 'there' }), { ok: null });
    await pollUntil(() => lastText(field) === 'hello there', { what: 'the word replaced' });
    await desktop.waitMapped('scrivo', false);
    assert.equal(await clipboard(desktop), 'kept by xclip');
    await stopPids([owner.pid].filter(isAlive));
  });

  it('an image, a file list or rich text on the clipboard is there again afterwards, byte for byte', async () => {
    for (const [type, bytes] of [
      ['image/png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0xff, 0xfe])],
      ['text/uri-list', Buffer.from('file:///home/user/report.pdf\r\n')],
      ['text/html', Buffer.from('<b>bold</b> and <i>slanted</i>')],
    ]) {
      await focusField();
      await desktop.x.xdotool('key', 'ctrl+a', 'BackSpace');
      await desktop.x.xdotool('type', '--delay', '20', 'some words');
      await pollUntil(() => lastText(field) === 'some words');
      await desktop.x.xdotool('key', 'ctrl+shift+Left');
      const owner = xclipHolding(desktop, bytes, type);
      await pollUntil(async () => clipboardAs(desktop, type)?.equals(bytes), { what: `${type} on the clipboard` });
      await desktop.x.xdotool('key', 'ctrl+alt+g');
      const [capture] = await nextCapture(desktop);
      assert.deepEqual(capture, { text: 'words', scope: 'selection', app: 'Draft', error: null }, type);
      assert.deepEqual(clipboardAs(desktop, type), bytes, `${type} afterwards`);
      await desktop.page('scrivo').invoke('scrivo_hide');
      await desktop.waitMapped('scrivo', false);
      await stopPids([owner.pid].filter(isAlive));
    }
  });

  it('an owner that never answers keeps the clipboard: no marker, no select-all, and the capture says so', async () => {
    await focusField();
    await desktop.x.xdotool('key', 'ctrl+a', 'BackSpace');
    await desktop.x.xdotool('type', '--delay', '20', 'kept as typed');
    await pollUntil(() => lastText(field) === 'kept as typed');
    const silent = start(join(dirname(desktop.binary), 'fakes/silent-clipboard'), [], { env: desktop.env, logDir: desktop.dirs.logs });
    const said = () => (existsSync(join(desktop.dirs.logs, 'silent-clipboard.log')) ? readFileSync(join(desktop.dirs.logs, 'silent-clipboard.log'), 'utf8') : '');
    try {
      await pollUntil(() => said() === 'owner\n', { what: 'the silent owner to hold the clipboard' });
      await desktop.x.xdotool('key', 'ctrl+alt+g');
      const [capture] = await nextCapture(desktop);
      assert.deepEqual(capture, {
        text: '',
        scope: 'selection',
        app: 'Draft',
        error: "Your clipboard holds something that can't be kept, so nothing was copied. Copy the text yourself, then press Ctrl+Alt+G.",
      });
      assert.equal(said(), 'owner\n', 'the clipboard was never taken');
      await desktop.page('scrivo').invoke('scrivo_hide');
      await desktop.waitMapped('scrivo', false);
      // Nothing was selected: what is typed now goes after the text.
      await focusField();
      await desktop.x.xdotool('type', '--delay', '20', '!');
      await pollUntil(() => lastText(field) === 'kept as typed!', { what: `the text extended, not ${JSON.stringify(lastText(field))}` });
    } finally {
      await stopPids([silent.pid].filter(isAlive));
    }
  });

  it('nothing selected: scope "all" and the whole text; an empty clipboard stays empty; twice quickly runs one capture', async () => {
    await focusField();
    // Put the text back into one known state; nothing selected.
    await desktop.x.xdotool('key', 'ctrl+a', 'BackSpace');
    await desktop.x.xdotool('type', '--delay', '20', 'whole text');
    await pollUntil(() => lastText(field) === 'whole text');
    // A clipboard nobody owns: its last owner has gone.
    const owner = xclipHolding(desktop, 'passing');
    await pollUntil(async () => (await clipboard(desktop)) === 'passing');
    await stopPids([owner.pid]);
    const empty = async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { env: desktop.env })).code !== 0;
    await pollUntil(empty, { what: 'the clipboard to have no owner' });
    await desktop.x.xdotool('key', 'ctrl+alt+g', 'ctrl+alt+g');
    const captures = await nextCapture(desktop);
    await sleep(2000);
    captures.push(...(await takeCaptures(desktop)));
    assert.equal(captures.length, 1, JSON.stringify(captures));
    assert.deepEqual(captures[0], { text: 'whole text', scope: 'all', app: 'Draft', error: null });
    assert.ok(await empty(), 'the clipboard is still empty');
    await desktop.page('scrivo').invoke('scrivo_hide');
    await desktop.waitMapped('scrivo', false);
  });

  // The field is a GTK one: it takes our text/plain offer, and GTK turns
  // CR LF into LF on receipt, so both come back as LF here; what is pasted
  // is checked by the native tests of to_crlf.
  it('CR LF text is shown with LF and pasted back over the whole text', async () => {
    for (const [typed, shown, applied, expected] of [
      ['one\r\ntwo', 'one\ntwo', 'ONE\nTWO', 'ONE\nTWO'],
      ['one\ntwo', 'one\ntwo', 'ONE\nTWO', 'ONE\nTWO'],
    ]) {
      await focusField();
      await desktop.x.xdotool('key', 'ctrl+a', 'BackSpace');
      const owner = xclipHolding(desktop, typed);
      await pollUntil(async () => (await clipboard(desktop)) === typed);
      await desktop.x.xdotool('key', 'ctrl+v');
      await pollUntil(() => lastText(field) === typed, { what: `the field to hold ${JSON.stringify(typed)}` });
      await desktop.x.xdotool('key', 'ctrl+alt+g');
      const [capture] = await nextCapture(desktop);
      assert.equal(capture.text, shown);
      assert.equal(capture.scope, 'all');
      assert.deepEqual(await desktop.page('scrivo').invoke('scrivo_apply', { text: applied }), { ok: null });
      await pollUntil(() => lastText(field) === expected, {
        what: `the field to read ${JSON.stringify(expected)}, not ${JSON.stringify(lastText(field))}`,
      });
      await stopPids([owner.pid].filter(isAlive));
    }
  });

  it('no Ctrl+C into a terminal: the program there gets no SIGINT, the capture says why', async () => {
    const log = join(desktop.dirs.tmp, 'sigint.log');
    const term = spawn('xterm', ['-T', 'Shell', '-e', 'sh', '-c', `trap 'echo INT >> ${log}' INT; while :; do sleep 0.1; done`], {
      env: desktop.env,
      stdio: 'ignore',
    });
    adopt(term.pid);
    try {
      await pollUntil(async () => (await run('xdotool', ['getactivewindow', 'getwindowname'], { env: desktop.env })).stdout.trim() === 'Shell', {
        what: 'the terminal to be focused',
      });
      await desktop.x.xdotool('key', 'ctrl+alt+g');
      const [capture] = await nextCapture(desktop);
      assert.deepEqual(capture, {
        text: '',
        scope: 'selection',
        app: 'Shell',
        error:
          'Nolari Scrivo does not copy from terminals (Ctrl+C would stop the running program). Select the text in another application, then press Ctrl+Alt+G.',
      });
      await sleep(500);
      assert.equal(existsSync(log) ? readFileSync(log, 'utf8') : '', '');
    } finally {
      await stopPids([term.pid].filter(isAlive));
    }
    await desktop.page('scrivo').invoke('scrivo_hide');
  });

  it('memory_api and writing_api: allowed paths reach the backend, refused ones send nothing', async () => {
    const main = desktop.page('main');
    assert.deepEqual(await main.invoke('writing_api', { method: 'GET', path: '/api/writing/prefs?x=1' }), {
      err: 'Not a writing endpoint',
    });
    assert.deepEqual(await main.invoke('memory_api', { method: 'GET', path: '/api/memory/' }), { err: 'Not a memory endpoint' });
    assert.ok(!(await backend.requests()).some((r) => r.path.startsWith('/api/writing') || r.path.startsWith('/api/memory')));
    // Signed out: the path check still comes first.
    assert.deepEqual(await main.invoke('memory_api', { method: 'GET', path: '/api/profilex' }), { err: 'Not a memory endpoint' });
    assert.ok((await main.invoke('sign_in_with_token', { accessToken: 't' })).ok);
    assert.deepEqual(await main.invoke('writing_api', { method: 'POST', path: '/api/writing/dictionary', body: { words: ['x'] } }), {
      ok: { ok: true },
    });
    assert.deepEqual(await main.invoke('memory_api', { method: 'get', path: '/api/profile' }), { err: 'Unsupported method' });
    const sent = (await backend.requests()).filter((r) => r.path === '/api/writing/dictionary');
    assert.equal(sent.length, 1);
    assert.deepEqual(JSON.parse(sent[0].body), { words: ['x'] });
  });
});
