// Questions about the spot under the pointer and the capture commands, through
// the real app against the fake backend: the bodies it receives at /api/chat,
// the pictures, and the conversation id.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sleep } from './harness/poll.mjs';

const SCREEN = { width: 1600, height: 1000 };

// Width and height of a PNG data URL's picture.
function pngSize(dataUrl) {
  assert.match(dataUrl, /^data:image\/png;base64,/);
  const bytes = Buffer.from(dataUrl.split(',')[1], 'base64');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const chatReply = (body, extra = {}) => ({ method: 'POST', path: '/api/chat', status: 200, body, ...extra });

describe('asking at the cursor', { timeout: 300000 }, () => {
  let desktop, backend;
  const call = async (command, args) => desktop.page('overlay').invoke(command, args);
  // Starts a call in the overlay page without waiting for it (WebDriver runs
  // one script at a time); `settle` gives its {ok} or {err}.
  const startCall = (command, args) =>
    desktop.page('overlay').exec(
      (c, a) => {
        window.__pending = window.__TROVIK__.core.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err }));
        return null;
      },
      command,
      args,
    );
  const settle = () => desktop.page('overlay').exec(() => window.__pending);
  // The member order as the page sees it.
  const keysInPage = (command, args) =>
    desktop.page('overlay').exec(
      (c, a) => window.__TROVIK__.core.invoke(c, a).then((v) => [Object.keys(v), Object.keys(v.cursor_context)]),
      command,
      args,
    );
  const chatBodies = async () =>
    (await backend.requests()).filter((r) => r.path === '/api/chat').map((r) => JSON.parse(r.body));

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    assert.ok((await desktop.page('main').invoke('sign_in_with_token', { accessToken: 't' })).ok);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('ask_about_hover: a 560×560 picture when none is given, the given one otherwise, web search only when asked', async () => {
    await backend.script([chatReply({ success: true, text: 'a', conversationId: 'c1' }), chatReply({ success: true, text: 'b' })]);
    assert.deepEqual(await call('ask_about_hover', { x: 800, y: 500, appName: 'gedit', windowTitle: 'notes.txt' }), {
      ok: { text: 'a', conversation_id: 'c1' },
    });
    assert.deepEqual(await call('ask_about_hover', { x: -5, y: 1200, imageDataUrl: ' ', webSearch: true, question: 'why?' }), {
      ok: { text: 'b', conversation_id: null },
    });
    const [first, second] = await chatBodies();
    assert.deepEqual(pngSize(first.imageDataUrl), [560, 560]);
    assert.equal(first.webSearchNeeded, false);
    assert.equal(first.conversationId, undefined);
    assert.equal(
      first.userText,
      '[ZUVAVEZ HOVER CONTEXT]\nApplication: gedit\nWindow: notes.txt\nCursor position: (800, 500)\n\nBriefly explain what the user is hovering over in this screenshot. Be concise and helpful - a few sentences, no preamble.',
    );
    assert.equal(second.imageDataUrl, ' ');
    assert.equal(second.webSearchNeeded, true);
    assert.equal(second.conversationId, 'c1');
    assert.match(second.userText, /Cursor position: \(-5, 1200\)\n\nThe user is hovering over this on their screen and asks: why\?$/);
  });

  it('ask_about_hover: a capture that fails sends no picture key', async () => {
    await backend.script([chatReply({ success: true, text: 'x' })]);
    // Far off every display: the area lies outside the screen.
    assert.ok('ok' in (await call('ask_about_hover', { x: -100000, y: -100000 })));
    const [body] = await chatBodies();
    assert.equal('imageDataUrl' in body, false, JSON.stringify(Object.keys(body)));
  });

  it('ask_about_hover does not store an id when the conversation changed in flight; analyze_at_cursor stores anyway', async () => {
    const main = desktop.page('main');
    await main.invoke('set_conversation_id', { id: 'before' });
    await backend.script([
      chatReply({ success: true, text: 'late', conversationId: 'from-ask' }, { delay_ms: 1500 }),
      chatReply({ success: true, text: 'late', conversationId: 'from-analyze' }, { delay_ms: 1500 }),
      chatReply({ success: true, text: 'probe' }),
      chatReply({ success: true, text: 'probe' }),
    ]);
    await startCall('ask_about_hover', { x: 10, y: 10 });
    await sleep(500);
    await main.invoke('set_conversation_id', { id: 'changed' });
    assert.deepEqual(await settle(), { ok: { text: 'late', conversation_id: 'from-ask' } });

    await startCall('analyze_at_cursor', {});
    await sleep(500);
    await main.invoke('set_conversation_id', { id: 'changed-again' });
    assert.deepEqual(await settle(), { ok: { text: 'late', conversation_id: 'from-analyze' } });

    await call('ask_about_hover', { x: 1, y: 1 });
    const bodies = await chatBodies();
    assert.equal(bodies[0].conversationId, 'before');
    assert.equal(bodies[1].conversationId, 'changed');
    assert.equal(bodies[2].conversationId, 'from-analyze', 'the stored id after analyze_at_cursor');
  });

  it('analyze_at_cursor: web search always on, a 600×600 square, radius 0 refused, the largest radius the whole display', async () => {
    await desktop.x.xdotool('mousemove', 800, 500);
    await backend.script([chatReply({ success: true, text: 'a' }), chatReply({ success: true, text: 'b' })]);
    assert.ok('ok' in (await call('analyze_at_cursor', { userQuestion: '  ' })));
    assert.deepEqual(await call('analyze_at_cursor', { radius: 0 }), {
      err: 'Failed to capture region: Area size is invalid',
    });
    assert.ok('ok' in (await call('analyze_at_cursor', { radius: 4294967295 })));
    const [square, whole] = await chatBodies();
    assert.equal(square.webSearchNeeded, true);
    assert.deepEqual(pngSize(square.imageDataUrl), [600, 600]);
    assert.match(square.userText, /^\[ZUVAVEZ CONTEXT\]\nApplication: .*\nWindow: .*\nCursor position: \(800, 500\)\n\nUser question: {3}$/);
    assert.deepEqual(pngSize(whole.imageDataUrl), [SCREEN.width, SCREEN.height]);
    assert.match(whole.userText, /\n\nAnalyze what is shown in this screenshot\. Describe what you see and provide helpful information about it\.$/);
  });

  it('a backend failure rejects with its text and keeps the stored id', async () => {
    await desktop.page('main').invoke('set_conversation_id', { id: 'kept' });
    await backend.script([
      { method: 'POST', path: '/api/chat', status: 500, body: { error: 'boom' } },
      chatReply({ success: true, text: 'p' }),
    ]);
    const failed = await call('ask_about_hover', { x: 5, y: 5 });
    assert.match(failed.err, /^Chat failed \(500\)/);
    await call('ask_about_hover', { x: 5, y: 5 });
    assert.equal((await chatBodies())[1].conversationId, 'kept');
  });

  it('capture commands: 400×400 by default, cut at a corner, the full display, argument errors first', async () => {
    await desktop.x.xdotool('mousemove', 800, 500);
    assert.deepEqual(await keysInPage('capture_at_cursor', {}), [
      ['image_data_url', 'cursor_context'],
      ['x', 'y', 'window_title', 'process_name', 'class_name'],
    ]);
    const centred = (await call('capture_at_cursor', {})).ok;
    assert.deepEqual(pngSize(centred.image_data_url), [400, 400]);
    assert.deepEqual([centred.cursor_context.x, centred.cursor_context.y, centred.cursor_context.class_name], [800, 500, '']);

    await desktop.x.xdotool('mousemove', 0, 0);
    const corner = (await call('capture_at_cursor', {})).ok;
    assert.deepEqual(pngSize(corner.image_data_url), [200, 200]);

    assert.deepEqual(pngSize((await call('capture_screen')).ok), [SCREEN.width, SCREEN.height]);
    assert.deepEqual(pngSize((await call('capture_region', { x: 10, y: 20, width: 30, height: 40 })).ok), [30, 40]);
    assert.deepEqual(await call('capture_region', { x: 0, y: 0, width: 0, height: 5 }), {
      err: 'Failed to capture region: Area size is invalid',
    });
    const bad = await call('capture_region', { x: 0, y: 0, width: -1, height: 5 });
    assert.match(bad.err, /^invalid args `width` for command `capture_region`/);
  });
});
