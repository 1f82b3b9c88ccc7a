// The loopback agent API driven by a real MCP client nobody here wrote: the
// SDK's Client over streamable HTTP with the bearer token, against the app.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FakeExtension } from '../fakes/extension/fake_extension.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { holdPorts } from './harness/processes.mjs';
import { call, say, signInReplies, fallbackReplies, stepBodies, historyTexts, useSignedInApp } from './harness/agent.mjs';
import { click, openAgentsView, reloadSignedIn, waitText } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const PREAMBLE =
  '[This task came from another AI agent through the Nolari Agent API. Do it completely and reply with the result: values found, paths written, command output.]\n\n';

const BROWSER_TOOLS = ['nolari_status', 'browser_task', 'browser_task_result', 'browser_task_steer', 'browser_task_cancel', 'browser_read_page'];

// Sends `bytes` on a fresh connection and collects the answer until the app
// closes it; a client cut off while it still writes ends the same way.
function exchange(port, bytes, { keepWriting } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(bytes);
      if (keepWriting) socket.write(keepWriting);
    });
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => {});
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  });
}

async function connect(info, version) {
  const client = new Client({ name: 'e2e-agent', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(info.url), {
    requestInit: { headers: { Authorization: `Bearer ${info.token}` } },
  });
  await client.connect(transport);
  return { client, transport, version };
}

describe('the agent API', { timeout: 180000 }, () => {
  let desktop, backend;
  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });
  const invoke = async (command, args) => {
    const reply = await desktop.page('main').invoke(command, args);
    assert.ok(reply.ok, `${command}: ${JSON.stringify(reply)}`);
    return reply.ok;
  };

  it('is off until switched on, then serves an MCP client and runs desktop tasks', async () => {
    const first = await invoke('agent_api_info');
    // The IPC layer does not keep a reply's member order.
    assert.deepEqual(Object.keys(first).sort(), ['allow_zuvavez', 'enabled', 'running', 'token', 'url']);
    assert.equal(first.enabled, false);
    assert.equal(first.running, true);
    assert.match(first.url, /^http:\/\/127\.0\.0\.1:4783[0-4]\/mcp$/);
    assert.match(first.token, /^nolari_[0-9a-f]{64}$/);
    assert.deepEqual(await invoke('agent_api_info'), first);

    const off = await fetch(first.url, { method: 'POST', headers: { Authorization: `Bearer ${first.token}` }, body: '{}' });
    assert.equal(off.status, 403);
    assert.equal((await off.json()).error, 'The Nolari Agent API is off. Turn it on in Nolari Zuvavez: Settings -> Agent API.');

    const on = await invoke('agent_api_set', { enabled: true, allowZuvavez: false });
    assert.equal(on.enabled, true);
    assert.equal(on.allow_zuvavez, false);
    assert.equal(on.token, first.token);
    const { client } = await connect(on);
    assert.equal(client.getServerVersion().name, 'nolari');
    assert.match(client.getInstructions(), /^Nolari drives the user's real PC\./);
    assert.deepEqual((await client.listTools()).tools.map((t) => t.name), BROWSER_TOOLS);
    const status = await client.callTool({ name: 'nolari_status', arguments: {} });
    assert.deepEqual(JSON.parse(status.content[0].text), {
      browser_extension_connected: false,
      browser_extension_linked: false,
      browser_tasks_running: 0,
      hint: 'Open Chrome/Edge with the Nolari Tessor extension signed in.',
      linked_browsers: 0,
      zuvavez_task_allowed: false,
    });
    const refused = await client.callTool({ name: 'zuvavez_task', arguments: { task: 'x' } });
    assert.equal(refused.isError, true);
    assert.equal(refused.content[0].text, 'zuvavez_task is switched off. The user can allow it in Nolari Zuvavez: Settings -> Agent API.');
    await client.close();

    await invoke('agent_api_set', { enabled: true, allowZuvavez: true });
    await backend.script([say('The answer is 42.'), ...signInReplies(), ...fallbackReplies()]);
    const desk = await connect(on);
    const tools = (await desk.client.listTools()).tools;
    assert.deepEqual(tools.map((t) => t.name), [...BROWSER_TOOLS, 'zuvavez_task']);
    assert.deepEqual(tools.at(-1).inputSchema.required, ['task']);
    const done = await desk.client.callTool({ name: 'zuvavez_task', arguments: { task: 'what is the answer?', cwd: desktop.dirs.home } });
    assert.equal(done.isError, false);
    assert.equal(done.content[0].text, 'The answer is 42.');
    const prompt = historyTexts((await stepBodies(backend)).at(-1))[0];
    assert.ok(prompt.includes(`${PREAMBLE}[Working folder: ${desktop.dirs.home} - use absolute paths under it.]\n\nwhat is the answer?`), prompt);
    await desk.client.close();

    const renewed = await invoke('agent_api_new_token');
    assert.notEqual(renewed.token, on.token);
    assert.equal(renewed.allow_zuvavez, true);
    const stale = await fetch(on.url, { method: 'POST', headers: { Authorization: `Bearer ${on.token}` }, body: '{}' });
    assert.equal(stale.status, 401);
    const off2 = await invoke('agent_api_set', { enabled: false, allowZuvavez: true });
    assert.equal(off2.allow_zuvavez, false);
  });

  it('collects a background browser task and times a foreground one out', async () => {
    const info = await invoke('agent_api_set', { enabled: true, allowZuvavez: false });
    const ext = await FakeExtension.connect();
    const code = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge.json'), 'utf8')).pair_code;
    assert.equal((await ext.hello(code)).paired, true);
    ext.delegateScript.push([{ after_ms: 1500, send: { type: 'result', ok: true, result: 'Price: 42' } }]);
    const { client } = await connect(info);
    const text = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      return { text: r.content[0].text, error: r.isError };
    };
    const started = await text('browser_task', { instruction: 'find the price', background: true });
    assert.equal(started.error, false);
    const running = JSON.parse(started.text);
    assert.equal(running.status, 'running');
    const delegate = await ext.next('delegate');
    assert.equal(delegate.task, 'find the price');
    assert.equal(delegate.id, running.task_id);
    assert.deepEqual(JSON.parse((await text('browser_task_result', { task_id: running.task_id, wait_seconds: 0 })).text), {
      next: 'call browser_task_result again',
      status: 'running',
      task_id: running.task_id,
    });
    assert.deepEqual(await text('browser_task_result', { task_id: running.task_id, wait_seconds: 20 }), { text: 'Price: 42', error: false });
    assert.deepEqual(await text('browser_task_result', { task_id: running.task_id }), {
      text: `No pending browser task with id "${running.task_id}" (already collected, or never started).`,
      error: true,
    });
    // In the foreground (a "background" that is not the value true), a time-out
    // of 5 s is raised to 10, and the extension is told to stop.
    const began = Date.now();
    const timedOut = await text('browser_task', { instruction: 'never answers', timeout_seconds: 5, background: 'true' });
    const waited = Date.now() - began;
    assert.deepEqual(timedOut, { text: 'The browser task timed out after 10s (the extension was told to stop).', error: true });
    assert.ok(waited >= 9500 && waited < 14000, `waited ${waited} ms`);
    const stalled = (await ext.next((m) => m.type === 'delegate' && m.task === 'never answers')).id;
    await ext.next((m) => m.type === 'cancel' && m.id === stalled);
    await client.close();
    await ext.close();
  });

  it('refuses tokenless floods from the head, survives every kind of bad input and serves the next client', async () => {
    const info = await invoke('agent_api_set', { enabled: true, allowZuvavez: false });
    const port = Number(new URL(info.url).port);
    const post = (body, headers = `Authorization: Bearer ${info.token}\r\n`) =>
      Buffer.concat([Buffer.from(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n${headers}` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n`), Buffer.isBuffer(body) ? body : Buffer.from(body)]);
    const ping = async () => {
      const answer = await exchange(port, post('{"jsonrpc":"2.0","id":9,"method":"ping"}'));
      return answer.endsWith('{"id":9,"jsonrpc":"2.0","result":{}}') && answer.startsWith('HTTP/1.1 200 OK');
    };

    // 64 clients without the token announce a large body and send it slowly:
    // each is refused at once, and an authorised ping goes through meanwhile.
    const tokenless = Array.from({ length: 64 }, () => exchange(port,
      `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 1000000\r\n\r\n{`));
    assert.ok((await Promise.all(tokenless)).every((a) => a === '' || a.startsWith('HTTP/1.1 401 Unauthorized')));
    assert.ok(await ping(), 'an authorised ping beside the flood');

    const parseError = '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}}';
    const cases = [
      ['malformed HTTP', Buffer.from('\x00\xff\xfe garbage\r\n\r\n', 'latin1'), '{"error":"bad host"}'],
      ['no request line', '\r\n\r\n', ''],
      ['a head of 40,000 bytes', `POST /mcp HTTP/1.1\r\nX: ${'a'.repeat(40000)}`, ''],
      ['a body of 100 MB', post(Buffer.alloc(100000000, 0x20)), ''],
      ['invalid UTF-8', post(Buffer.from([0x7b, 0x22, 0x69, 0x64, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d])), parseError],
      ['a repeated key', post('{"id":1,"id":2,"method":"ping"}'), '{"id":2,"jsonrpc":"2.0","result":{}}'],
      ['an id nested 100,000 deep', post(`{"id":${'['.repeat(100000)}${']'.repeat(100000)},"method":"ping"}`), parseError],
    ];
    for (const [what, bytes, body] of cases) {
      const answer = await exchange(port, bytes);
      if (body === '') assert.equal(answer, '', what);
      else assert.ok(answer.endsWith(body), `${what}: ${answer}`);
      assert.ok(await ping(), `served after ${what}`);
    }
  });

  it('a desktop task is listed in the agents view while it runs, and Stop all ends it', async () => {
    const info = await invoke('agent_api_set', { enabled: true, allowZuvavez: true });
    await backend.script([
      call(['run_command', { command: 'sleep 30', timeout_seconds: 60 }]),
      say('Stopped.', { times: 0 }),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await reloadSignedIn(desktop);
    const { client } = await connect(info);
    const answer = client.callTool({ name: 'zuvavez_task', arguments: { task: 'wait half a minute' } });
    const source = await pollUntil(async () => (await invoke('agent_active_runs')).find((s) => s.startsWith('api:')), {
      what: 'the desktop task among the active runs',
    });
    await desktop.page('main').exec(openAgentsView);
    await waitText(desktop, 'Running on this PC');
    const shown = await pollUntil(
      () => desktop.page('main').exec(() => document.querySelector('[data-testid="local-runs"]')?.textContent),
      { what: 'the run names' },
    );
    assert.equal(shown, source);
    await click(desktop, 'Stop all');
    const done = await answer;
    assert.match(done.content[0].text, /Stopped/, JSON.stringify(done));
    assert.deepEqual(await invoke('agent_active_runs'), []);
    await pollUntil(() => desktop.page('main').exec(() => !document.body.innerText.includes('Running on this PC')), {
      what: 'the section to go',
    });
    await client.close();
  });
});

describe('the agent API with every port taken', { timeout: 120000 }, () => {
  let desktop, holders;
  before(async () => {
    holders = await holdPorts([47830, 47831, 47832, 47833, 47834]);
    desktop = await startDesktop();
  });
  after(async () => {
    await desktop?.stop();
    for (const h of holders ?? []) h.close();
  });

  it('is not running and names the first port', async () => {
    const reply = await desktop.page('main').invoke('agent_api_info');
    assert.equal(reply.ok?.running, false, JSON.stringify(reply));
    assert.equal(reply.ok.url, 'http://127.0.0.1:47830/mcp');
  });
});
