// Chat, history, mentions, notes, copy and the backend settings through the
// real app's IPC against the fake backend.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';

const USER = { id: 'u-1', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };

describe('chat and its neighbours', { timeout: 240000 }, () => {
  let desktop, backend;
  const main = () => desktop.page('main');
  const raw = (command, args) =>
    main().exec((c, a) => window.__TROVIK__.core.invoke(c, a).then(JSON.stringify, (e) => 'error: ' + e), command, args);

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [
      { method: 'POST', path: '/api/auth/google', status: 200, body: { success: true, sessionToken: 's-1', user: USER }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]);
    await desktop.launchApp();
    assert.ok((await main().invoke('sign_in_with_token', { accessToken: 't' })).ok);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('send_chat sends the fixed body and follows the answer', async () => {
    await backend.script([
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true, text: 'hello', conversationId: 'c1' } },
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true } },
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true } },
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true } },
    ]);
    assert.equal(await raw('send_chat', { text: 'hi' }), '{"text":"hello","conversation_id":"c1"}');
    assert.equal(await raw('send_chat', { text: 'again', webSearch: true, imageDataUrl: 'data:x' }), '{"text":"","conversation_id":null}');
    await raw('new_conversation', {});
    await raw('send_chat', { text: 'new' });
    await raw('set_conversation_id', { id: 'a/b' });
    await raw('send_chat', { text: 'picked' });
    const bodies = (await backend.requests()).filter((r) => r.path === '/api/chat').map((r) => r.body);
    assert.deepEqual(bodies, [
      '{"app":"zuvavez","messages":[],"model":"gemini-flash-latest","userText":"hi","webSearchNeeded":false}',
      '{"app":"zuvavez","conversationId":"c1","imageDataUrl":"data:x","messages":[],"model":"gemini-flash-latest","userText":"again","webSearchNeeded":true}',
      '{"app":"zuvavez","messages":[],"model":"gemini-flash-latest","userText":"new","webSearchNeeded":false}',
      '{"app":"zuvavez","conversationId":"a/b","messages":[],"model":"gemini-flash-latest","userText":"picked","webSearchNeeded":false}',
    ]);
  });

  it('history lists, deletes the current conversation and forgets it', async () => {
    await backend.script([
      { method: 'GET', path: '/api/history/conversations', status: 200, body: { conversations: [{ id: 'a/b', created_at: 't0', updated_at: 't1', title: null }] } },
      { method: 'DELETE', path: '/api/history/conversations/a%2Fb', status: 204, text: '' },
      { method: 'DELETE', path: '/api/history/conversations/a%2Fb', status: 404, text: '' },
      { method: 'POST', path: '/api/chat', status: 200, body: { success: true } },
    ]);
    assert.equal(await raw('get_conversations', { limit: 50 }),
      '[{"id":"a/b","title":null,"created_at":"t0","updated_at":"t1","message_count":null,"app":null,"kind":null}]');
    assert.equal(await raw('delete_conversation', { id: 'a/b' }), 'null');
    assert.equal(await raw('delete_conversation', { id: 'a/b' }), 'error: That conversation could not be found - it may already be deleted.');
    await raw('send_chat', { text: 'after' });
    const log = await backend.requests();
    assert.equal(log[0].target, '/api/history/conversations?limit=50');
    assert.equal(JSON.parse(log.at(-1).body).conversationId, undefined, 'the deleted conversation is no longer current');
  });

  it('mentions of the web, a file and an unknown kind', async () => {
    assert.equal(await raw('resolve_mention', { kind: 'web' }), '{"kind":"web","label":"Web","text":null,"image_data_url":null}');
    assert.equal(await raw('resolve_mention', { kind: 'Web' }), 'error: Unknown mention: Web');
    const file = join(desktop.dirs.home, 'n.txt');
    writeFileSync(file, 'note');
    assert.equal(await raw('resolve_mention', { kind: 'file', path: file }),
      JSON.stringify({ kind: 'file', label: 'n.txt', text: `[FILE - ${file}]\nnote`, image_data_url: null }));
    const screen = JSON.parse(await raw('resolve_mention', { kind: 'screen' }));
    assert.match(screen.image_data_url, /^data:image\/png;base64,iVBOR/);
  });

  it('notes are appended whole and read back', async () => {
    const project = join(desktop.dirs.home, 'proj');
    mkdirSync(project);
    const path = JSON.parse(await raw('project_notes_append', { project, title: 'T', text: ' body ' }));
    assert.equal(path, join(project, '.trovik', 'notes.md'));
    const text = readFileSync(path, 'utf8');
    assert.match(text, /^# Nolari notes\n\n.*\n\n\n## T \(\d{4}-\d\d-\d\d \d\d:\d\d\)\n\nbody\n$/s);
    assert.equal(JSON.parse(await raw('project_notes_read', { project })), text);
  });

  it('copy_text stays pasteable for another X client', async () => {
    assert.equal(await raw('copy_text', { text: 'pasted text' }), 'null');
    const pasted = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: desktop.env, timeout: 5000 }).toString();
    assert.equal(pasted, 'pasted text');
    assert.equal(await raw('copy_text', { text: '' }), 'null');
  });

  it('backend settings: the fixed URL and the MCP server list', async () => {
    assert.equal(await raw('set_backend_url', { url: 'http://x' }), "error: The Nolari Vantor server can't be changed in this version.");
    assert.equal(await raw('get_backend_url', {}), '"http://127.0.0.1:47900"');
    assert.equal(await raw('set_mcp_servers', { json: '{"mcpServers":{"s":{"command":"c"}}}' }), '"Saved 1 server(s)."');
    assert.equal(await raw('set_mcp_servers', { json: '5' }), 'error: MCP servers must be a JSON array or an {"mcpServers": {…}} object.');
    assert.match(await raw('set_mcp_servers', { json: '{' }), /^error: Invalid JSON: /);
    assert.equal(await raw('set_mcp_servers', { json: '{"a":1}' }), 'error: No MCP servers found in that JSON.');
    assert.deepEqual(JSON.parse(JSON.parse(await raw('get_mcp_servers', {}))), [{ command: 'c', name: 's' }]);
    const stored = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), 'utf8'));
    assert.deepEqual(stored.mcp_servers, [{ command: 'c', name: 's' }]);
  });
});
