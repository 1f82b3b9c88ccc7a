// The browser bridge through the real app: the fake extension is a real
// WebSocket client on 127.0.0.1, the fake backend answers the account check,
// the hand-off and the scripted model steps.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync, writeFileSync, statSync, mkdirSync, readdirSync, chmodSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { run } from './harness/processes.mjs';
import { call, say, later, signIn, signInReplies, fallbackReplies, runAgent, startAgent, finishAgent, stepBodies,
  functionResponses } from './harness/agent.mjs';
import { FakeExtension, fileBlock } from '../fakes/extension/fake_extension.mjs';

const PORT = 47822; // 47821 is held by the test
const CODE_FORM = /^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$/;
const GLOBE = '\u{1F310}';

// Connects a raw TCP client, sends `bytes` (if any) and collects what comes
// back until the app closes the socket.
function rawExchange(bytes) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const started = Date.now();
    const socket = net.connect(PORT, '127.0.0.1', () => {
      if (bytes) socket.write(bytes);
    });
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', reject);
    socket.on('close', () => resolve({ data: Buffer.concat(chunks), ms: Date.now() - started }));
  });
}

// As rawExchange, for a client the app may cut off while it still writes:
// the connection's end is the result, a write error included.
function rawHold(bytes) {
  const chunks = [];
  const started = Date.now();
  const socket = net.connect(PORT, '127.0.0.1', () => {
    if (bytes) socket.write(bytes);
  });
  socket.on('data', (c) => chunks.push(c));
  socket.on('error', () => {});
  const closed = new Promise((resolve) =>
    socket.on('close', () => resolve({ data: Buffer.concat(chunks), ms: Date.now() - started })));
  return { socket, closed };
}

const WS_KEY = 'dGhlIHNhbXBsZSBub25jZQ==';
const upgradeHead = (extra = '') =>
  `GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
  `Sec-WebSocket-Key: ${WS_KEY}\r\nSec-WebSocket-Version: 13\r\n${extra}\r\n`;

describe('browser bridge', { timeout: 480000 }, () => {
  let desktop, backend, holder, revealLog;
  const extensions = [];
  const connect = async (options) => {
    const ext = await FakeExtension.connect({ port: PORT, ...options });
    extensions.push(ext);
    return ext;
  };
  const main = () => desktop.page('main');
  const invoke = async (cmd, args = {}) => {
    const reply = await main().invoke(cmd, args);
    if (!('ok' in reply)) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
    return reply.ok;
  };
  const pairCode = () => JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge.json'), 'utf8')).pair_code;
  const linkedExtension = async () => {
    const ext = await connect();
    const ack = await ext.hello(pairCode());
    assert.equal(ack.paired, true);
    return ext;
  };
  const closeAll = async () => {
    await Promise.all(extensions.splice(0).map((e) => e.close().catch(() => {})));
    await pollUntil(async () => (await invoke('link_info')).browsers === 0, { what: 'every fake extension to be gone' });
  };
  const recordEvents = (label, name) =>
    desktop.page(label).exec((n) => {
      window.__events = window.__events ?? {};
      if (window.__events[n]) return null;
      window.__events[n] = [];
      return window.__TROVIK__.event.listen(n, (m) => window.__events[n].push(m.payload)).then(() => null);
    }, name);
  const events = (label, name) => desktop.page(label).exec((n) => window.__events?.[n] ?? [], name);

  before(async () => {
    desktop = await startDesktop({ launch: false });
    holder = net.createServer().listen(47821, '127.0.0.1');
    // The documents folder and a recording xdg-open.
    writeFileSync(join(desktop.dirs.config, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Docs"\n');
    const bin = join(desktop.dirs.root, 'bin');
    mkdirSync(bin, { recursive: true });
    revealLog = join(desktop.dirs.root, 'xdg-open.log');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${revealLog}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    desktop.env.PATH = `${bin}:${desktop.env.PATH}`;
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    await recordEvents('main', 'bridge-status');
    await pollUntil(async () => (await invoke('bridge_status')).port === PORT, { what: 'the bridge to listen' });
  });
  // Each case ends with no browser connected, whether it passed or not.
  afterEach(closeAll);
  after(async () => {
    await Promise.all(extensions.map((e) => e.close().catch(() => {})));
    holder?.close();
    await desktop?.stop();
    await backend?.stop();
  });

  it('listens on the next free port and answers a plain GET with the fixed 204', async () => {
    assert.deepEqual(await invoke('bridge_status'), { connected: false, port: PORT });
    const probe = await rawExchange('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    assert.equal(
      probe.data.toString('latin1'),
      'HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 0\r\n\r\n',
    );
    assert.equal(probe.data.length, 97);
    const curl = await run('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', `http://127.0.0.1:${PORT}/`]);
    assert.equal(curl.stdout, '204');
    const silent = await rawExchange(null);
    assert.equal(silent.data.length, 0);
    assert.ok(silent.ms >= 2500 && silent.ms < 10000, `a silent client was dropped after ${silent.ms} ms`);
  });

  it('accepts extension origins or none and refuses web pages with 403', async () => {
    const before = (await events('main', 'bridge-status')).length;
    for (const origin of ['https://example.com', 'CHROME-EXTENSION://abc', 'http://localhost:3000']) {
      await assert.rejects(connect({ origin }), (e) => e.status === 403 && e.body === 'origin not allowed', origin);
    }
    assert.equal((await events('main', 'bridge-status')).length, before, 'a refused handshake emits nothing');
    for (const origin of [null, 'chrome-extension://abc', 'moz-extension://0a1b']) {
      const ext = await connect({ origin });
      assert.deepEqual(await (ext.send({ type: 'ping' }), ext.next('pong')), { type: 'pong', v: 1 }, String(origin));
    }
    await pollUntil(async () => (await events('main', 'bridge-status')).at(-1)?.browsers === 3, { what: 'three browsers' });
  });

  it('drops malformed and unknown messages and answers pings', async () => {
    const ext = await connect();
    for (const text of ['not json', '[1,2]', '"ping"', '{"type":"PING"}', '{"type":7}', '{"type":"nope"}',
      '{"type":"result","id":"x","ok":true}', '{"type":"status_request","id":"x"}'])
      ext.send(text);
    ext.sendBinary(Buffer.from('{"type":"ping"}'));
    ext.send({ type: 'ping' });
    await ext.next('pong');
    await sleep(300);
    assert.deepEqual(ext.received, [{ type: 'pong', v: 1 }]);
    assert.equal(await ext.ping('beat'), 'beat');
  });

  it('pairs by code: wrong codes stay unlinked, the stored code links in any case, a new code unlinks', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'bridge.json');
    assert.equal(statSync(file).mode & 0o777, 0o600);
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    assert.match(stored.pair_code, CODE_FORM);
    assert.equal(stored.accept_tasks, true);

    const a = await connect();
    const wrong = await a.hello('0000-0000-0000');
    const empty = await a.hello('');
    assert.equal(wrong.paired, false);
    assert.equal(empty.paired, false);
    assert.equal(wrong.desktop, 'trovik');
    assert.equal(wrong.protocol, 3);
    assert.equal(wrong.acceptsTasks, true);
    assert.match(wrong.challenge, /^[0-9a-f]{32}$/);
    assert.equal(empty.challenge, wrong.challenge, 'the challenge is fixed per connection');
    assert.equal((await invoke('link_info')).paired, false);

    const b = await connect();
    const right = await b.hello(`  ${stored.pair_code.toLowerCase()} `);
    assert.equal(right.paired, true);
    assert.notEqual(right.challenge, wrong.challenge);
    const info = await invoke('link_info');
    // 47821 is held by a program of our own user: nobody to warn of.
    assert.deepEqual(info, { connected: true, paired: true, port: PORT, pair_code: stored.pair_code, accept_tasks: true,
      via: 'code', browsers: 2, port_held_by_other_user: null });
    assert.equal((await b.hello('')).paired, false, 'a linked connection stays linked after a wrong hello');
    assert.equal((await invoke('link_info')).paired, true);

    const renewed = await invoke('link_new_pair_code');
    assert.notEqual(renewed.pair_code, stored.pair_code);
    assert.match(renewed.pair_code, CODE_FORM);
    assert.equal(renewed.paired, false, 'code links end with the old code');
    assert.equal(pairCode(), renewed.pair_code);
  });

  it('links by account through the backend check and remembers why a link failed', async () => {
    const verify = (reply) => ({ method: 'POST', path: '/api/auth/link/verify', ...reply });
    const cases = [
      { reply: { status: 200, body: { ok: true } }, ok: true, reason: '' },
      { reply: { status: 200, body: { ok: false } }, ok: false, reason: 'different_account' },
      { reply: { status: 200, body: { ok: 'yes' } }, ok: false, reason: 'different_account' },
      { reply: { status: 503, body: { error: 'down' } }, ok: false, reason: 'unverified' },
      { reply: { status: 200, body: { ok: true }, delay_ms: 9000 }, ok: false, reason: 'unverified' },
    ];
    for (const c of cases) {
      await backend.script([verify(c.reply), ...fallbackReplies()]);
      const ext = await connect();
      const { ack, result } = await ext.linkByProof('proof-1', 1700000000);
      assert.deepEqual(result, { type: 'link_result', v: 1, ok: c.ok, reason: c.reason, acceptsTasks: true }, c.reason);
      const request = (await backend.requests()).find((r) => r.path === '/api/auth/link/verify');
      assert.deepEqual(JSON.parse(request.body), { nonce: ack.challenge, exp: 1700000000, proof: 'proof-1' });
      assert.equal(request.headers.authorization, 'Bearer s-1');
      if (c.ok) assert.equal((await invoke('link_info')).via, 'account');
      await closeAll();
    }
    const memory = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge_memory.json'), 'utf8'));
    assert.equal(memory.last_link_failure, 'unverified');
    assert.equal(memory.paired_via, 'account');
    assert.ok(memory.pairs_total >= 1);
  });

  it('a browser that closes during its account check takes the link from no other browser', async () => {
    const pairs = () => JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge_memory.json'), 'utf8')).pairs_total;
    const pairsBefore = pairs() + 1;
    const linked = await linkedExtension();
    // The pairing is counted just after its hello_ack is sent.
    await pollUntil(() => pairs() === pairsBefore, { what: 'the code link to be counted' });
    // The first check is answered only once its browser is gone, whatever the
    // machine's speed; the second at once.
    await backend.script([
      { method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: true }, until: 'leaving-closed' },
      { method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: false } },
      ...fallbackReplies(),
    ]);
    const leaving = await connect();
    await leaving.hello('');
    leaving.send({ type: 'link_proof', proof: 'proof-1', exp: 0 });
    await pollUntil(async () => (await backend.requests()).some((r) => r.path === '/api/auth/link/verify'),
      { what: 'the account check to be asked' });
    await leaving.close();
    await pollUntil(async () => (await invoke('link_info')).browsers === 1, { what: 'the closed browser to be gone' });
    await backend.release('leaving-closed');
    const probe = await connect();
    assert.equal((await probe.linkByProof('proof-2')).result.reason, 'different_account');
    await probe.close();
    // The first check answered after its browser had closed: the open one stays the linked primary.
    const info = await pollUntil(async () => {
      const i = await invoke('link_info');
      return i.browsers === 1 && i;
    }, { what: 'only the linked browser left' });
    assert.deepEqual([info.connected, info.paired, info.via, info.browsers], [true, true, 'code', 1], JSON.stringify(info));
    assert.equal(pairs(), pairsBefore);
    await linked.close();
  });

  it('a new pairing code ends the code links and keeps the account links', async () => {
    await backend.script([{ method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: true } }, ...fallbackReplies()]);
    const byAccount = await connect();
    assert.equal((await byAccount.linkByProof('proof-3')).result.ok, true);
    const oldCode = pairCode();
    const byCode = await linkedExtension();
    assert.equal((await invoke('link_info')).via, 'code');
    // Events come at most every 250 ms: the last one of the link first.
    await pollUntil(async () => {
      const last = (await events('main', 'bridge-status')).at(-1);
      return last.via === 'code' && last.pairedBrowsers === 2;
    }, { what: 'the status of the code link' });
    const statusEvents = (await events('main', 'bridge-status')).length;
    const heard = [byAccount.received.length, byCode.received.length];

    const renewed = await invoke('link_new_pair_code');
    assert.deepEqual(renewed, { connected: true, paired: false, port: PORT, pair_code: renewed.pair_code, accept_tasks: true,
      via: null, browsers: 2, port_held_by_other_user: null }, 'the primary was the code link');
    assert.notEqual(renewed.pair_code, oldCode);
    await sleep(300);
    assert.equal((await events('main', 'bridge-status')).length, statusEvents, 'no bridge-status for the change');
    assert.deepEqual([byAccount.received.length, byCode.received.length], heard, 'nothing is sent to the browsers');

    const reveal = async (ext, id) => {
      ext.send({ type: 'reveal_path', id, path: desktop.dirs.home });
      return ext.next((m) => m.type === 'reveal_result' && m.id === id);
    };
    assert.equal((await reveal(byCode, 'n1')).error, "This browser isn't paired with Nolari Zuvavez.");
    assert.equal((await reveal(byAccount, 'n2')).ok, true);
    const info = await invoke('link_info');
    assert.deepEqual([info.paired, info.via], [true, 'account'], 'the account link took the primary back');
    assert.equal((await byCode.hello(oldCode)).paired, false);
    assert.equal((await byCode.hello(renewed.pair_code)).paired, true);
  });

  it('hands the sign-in to a linked extension that asks for it', async () => {
    await backend.script([{ method: 'POST', path: '/api/auth/handoff', status: 200, body: { code: 'h-1' } }, ...fallbackReplies()]);
    const unlinked = await connect();
    unlinked.send({ type: 'auth_request' });
    const ext = await linkedExtension();
    ext.send({ type: 'auth_request' });
    assert.deepEqual(await ext.next('auth_offer'), { type: 'auth_offer', v: 1, code: 'h-1', email: 'ada@example.com' });
    await sleep(300);
    assert.equal(unlinked.of('auth_offer').length, 0);
    assert.equal((await backend.requests()).filter((r) => r.path === '/api/auth/handoff').length, 1);
  });

  it('hands a web task of an agent run to the browser and saves the files of its result', async () => {
    const ext = await linkedExtension();
    const long = fileBlock({ name: 'p.txt', bytes: 2, b64: 'aGk=' }) + 'x'.repeat(700);
    ext.delegateScript.push([
      { after_ms: 100, send: { type: 'progress', kind: 'thinking', message: long } },
      { after_ms: 200, send: { type: 'result', ok: true, result: 'Prices:\n' + fileBlock({ name: 'report.txt', bytes: 5, b64: 'aGVsbG8=' }) + fileBlock({ name: 'report.txt', bytes: 2, b64: 'aGk=' }) } },
    ]);
    await backend.script([
      call(['check_browser_task', { task_id: ' t99-nope ' }]),
      call(['delegate_to_browser', { instruction: 'find the price', url: ' https://shop.test/ ', context: 'sku 42' }]),
      say('Here is the price.'),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const run = await runAgent(desktop, 'get the price from the shop');
    assert.ok(run.ok?.text.startsWith('Here is the price.'), JSON.stringify(run));
    assert.ok(run.ok.text.includes('\n\n```nolari-file\n{"name":"report.txt"'), 'the answer carries the raw blocks on');
    const delegate = await ext.next('delegate');
    assert.equal(delegate.task, 'find the price');
    assert.deepEqual(delegate.options, { url: 'https://shop.test/', context: 'sku 42' });
    assert.match(delegate.id, /^t\d+-[0-9a-f]{32}$/);

    const summarized = '[file: p.txt, 2 B]\n' + 'x'.repeat(700);
    const line = run.progress.find((p) => p.kind === 'tool-result' && p.message.startsWith(`${GLOBE} Browser: `));
    assert.equal(line?.message, `${GLOBE} Browser: ${[...summarized].slice(0, 600).join('')}\u2026`);

    const docs = join(desktop.dirs.home, 'Docs', 'Nolari');
    assert.deepEqual(readdirSync(docs).sort(), ['report-1.txt', 'report.txt'], 'a file in a progress line is not saved');
    assert.equal(readFileSync(join(docs, 'report.txt'), 'utf8'), 'hello');
    const bodies = await stepBodies(backend);
    const [checked] = functionResponses(bodies[1]);
    assert.equal(checked.response.error, 'No pending browser task with id "t99-nope".');
    const [delegated] = functionResponses(bodies[2]);
    assert.equal(
      delegated.response.result,
      `Browser task result:\nPrices:\n[file: report.txt, 5 B - saved to ${join(docs, 'report.txt')}]\n[file: report.txt, 2 B - saved to ${join(docs, 'report-1.txt')}]\n`,
    );
    const tasks = await invoke('link_tasks');
    const task = tasks.find((t) => t.id === delegate.id);
    assert.equal(task.status, 'done');
    assert.equal(task.direction, 'to_browser');
    assert.match(task.result, /\[file: report\.txt, 5 B\]/, 'the list keeps markers, not file contents');
  });

  it('starts a browser task in the background and collects it once with check_browser_task', async () => {
    const ext = await linkedExtension();
    // The result comes while the check is already waiting for it.
    ext.delegateScript.push([
      { after_ms: 6000, send: { type: 'result', ok: true, result: 'Found it.\n' + fileBlock({ name: 'later.txt', bytes: 2, b64: 'aGk=' }) } },
    ]);
    await backend.script([
      call(['delegate_to_browser', { instruction: 'look it up', background: true }], ['wait', { seconds: 3 }]),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await startAgent(desktop, 'look it up while you wait');
    const delegate = await ext.next('delegate', { timeout: 30000 });
    const listed = async () => (await invoke('link_tasks')).find((t) => t.id === delegate.id);
    assert.equal((await pollUntil(listed, { what: 'the task in the list' })).status, 'running');
    // The model's next steps are written once the task id is known (the run is inside `wait`).
    await backend.script([
      call(['check_browser_task', { task_id: delegate.id }]),
      call(['check_browser_task', { task_id: delegate.id }]),
      // Every time: after the refused second check the answer goes through completion checks.
      { ...say('Collected.'), times: 0 },
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const ended = await finishAgent(desktop);
    assert.equal(ended.ok?.text.split('\n')[0], 'Collected.', JSON.stringify(ended));

    const [afterStart, afterCheck, afterSecond] = await stepBodies(backend);
    const [started] = functionResponses(afterStart);
    assert.equal(started.response.result, `Started the browser task in the background (task_id: ${delegate.id}). Continue with other local work, then call check_browser_task with this id to get the result.`);
    const saved = join(desktop.dirs.home, 'Docs', 'Nolari', 'later.txt');
    assert.equal(functionResponses(afterCheck)[0].response.result, `Browser task result:\nFound it.\n[file: later.txt, 2 B - saved to ${saved}]\n`);
    assert.equal(readFileSync(saved, 'utf8'), 'hi');
    assert.equal(functionResponses(afterSecond)[0].response.error, `No pending browser task with id "${delegate.id}".`);
    const task = await listed();
    assert.equal(task.status, 'done');
    assert.match(task.result, /^Found it\.\n\[file: later\.txt, 2 B\]/);
  });

  it('steers and cancels a browser task through its run, and fails it at once when the browser goes', async () => {
    const ext = await linkedExtension();
    await backend.script([call(['delegate_to_browser', { instruction: 'fill the form' }]), ...signInReplies(), ...fallbackReplies()]);
    await startAgent(desktop, 'fill the form on the site');
    const first = await ext.next('delegate', { timeout: 30000 });
    assert.equal(await invoke('agent_steer', { source: 'main', text: '  also tick the box ' }), true);
    assert.deepEqual(await ext.next('steer'), { type: 'steer', v: 1, id: first.id, text: 'also tick the box' });
    await invoke('agent_cancel', { source: 'main' });
    assert.deepEqual(await ext.next('cancel'), { type: 'cancel', v: 1, id: first.id });
    ext.send({ type: 'result', id: first.id, ok: false, error: 'cancelled' });
    await finishAgent(desktop);
    assert.equal((await invoke('link_tasks')).find((t) => t.id === first.id).status, 'cancelled');

    await backend.script([
      call(['delegate_to_browser', { instruction: 'second form' }]),
      { ...say('The link went away.'), times: 0 },
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await startAgent(desktop, 'the second form');
    const second = await ext.next((m) => m.type === 'delegate' && m.id !== first.id, { timeout: 30000 });
    const closedAt = Date.now();
    await ext.close();
    const ended = await finishAgent(desktop);
    assert.ok(Date.now() - closedAt < 20000, 'the waiting call failed at once');
    assert.equal(ended.ok?.text, 'The link went away.', JSON.stringify(ended));
    const bodies = await stepBodies(backend);
    assert.equal(functionResponses(bodies[1])[0].response.error, 'The browser extension disconnected.');
    const failed = (await invoke('link_tasks')).find((t) => t.id === second.id);
    assert.equal(failed.status, 'failed');
    assert.equal(failed.error, 'The browser extension disconnected.');
  });

  it('Stop of a run waiting on a silent extension ends the run at once and marks the task cancelled', async () => {
    const ext = await linkedExtension();
    await backend.script([call(['delegate_to_browser', { instruction: 'wait for me' }]), ...signInReplies(), ...fallbackReplies()]);
    await startAgent(desktop, 'hand a task to the browser');
    const task = await ext.next('delegate', { timeout: 30000 });
    const cancelledAt = await main().exec(async () => {
      const at = Date.now();
      await window.__TROVIK__.core.invoke('agent_cancel', { source: 'main' });
      return at;
    });
    const run = await finishAgent(desktop);
    assert.ok(run.at - cancelledAt < 1000, `ended ${run.at - cancelledAt} ms after the cancel`);
    assert.equal(run.progress.at(-1)?.message, 'Stopped', JSON.stringify(run));
    assert.deepEqual(await ext.next('cancel'), { type: 'cancel', v: 1, id: task.id });
    assert.equal((await invoke('link_tasks')).find((t) => t.id === task.id).status, 'cancelled');
    assert.deepEqual(await invoke('agent_active_runs'), []);
  });

  it('app_status reports a linked extension from the bridge and its history', async () => {
    const ext = await linkedExtension();
    await backend.script([call(['app_status', {}]), say('done', { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
    const run = await runAgent(desktop, 'check yourself');
    assert.equal(run.ok?.text, 'done', JSON.stringify(run));
    const { browser_extension: link, tips } = functionResponses((await stepBodies(backend))[1])[0].response;
    assert.deepEqual({ ...link, history: undefined },
      { connected: true, paired: true, linked_via: 'code', browsers: 1, paired_browsers: 1, port: PORT, tasks_in_flight: 0, history: undefined });
    const memory = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge_memory.json'), 'utf8'));
    assert.equal(link.history.times_connected, memory.connects_total);
    assert.ok(memory.connects_total > 0);
    assert.match(link.history.last_connected, /^\d+s ago$/);
    assert.match(link.history.last_paired, /^\d+s ago$/);
    assert.equal(link.history.delegated_tasks.done, memory.tasks_ok);
    assert.ok(!tips.some((t) => /browser|extension/i.test(t)), JSON.stringify(tips));
    await ext.close();
  });

  it('queues desktop tasks from the browser on two run slots and reports each one once', async () => {
    await backend.script([
      later(say('Result one.'), 8000),
      later(say('Result two.'), 8000),
      say('Result four.'),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const unlinked = await connect();
    unlinked.send({ type: 'zuvavez_task', id: 'u1', task: '' });
    assert.deepEqual(await unlinked.next('zuvavez_result'), { type: 'zuvavez_result', v: 1, id: 'u1', ok: false,
      error: "This browser isn't paired with Nolari Zuvavez. Copy the pairing code from Nolari Zuvavez \u2192 Settings \u2192 Browser link into the extension's settings." });
    const ext = await linkedExtension();
    ext.send({ type: 'zuvavez_task', id: 'e1', task: '   ' });
    assert.equal((await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'e1')).error, 'Empty task.');
    ext.send({ type: 'zuvavez_task', id: '  ' });

    for (const id of ['d1', 'd2', 'd3', 'd4']) ext.send({ type: 'zuvavez_task', id, task: `task ${id}`, options: { cwd: desktop.dirs.tmp } });
    // Each start renumbers the queue; once both slots are taken it settles.
    const lastPositions = () => Object.fromEntries(ext.of('zuvavez_queued').map((m) => [m.id, m.position]));
    await pollUntil(() => lastPositions().d3 === 1 && lastPositions().d4 === 2, { what: 'd3 and d4 at 1 and 2' });
    assert.deepEqual(ext.of('zuvavez_accepted').map((m) => m.id), ['d1', 'd2', 'd3', 'd4']);

    ext.send({ type: 'status_request', id: 'd4' });
    assert.deepEqual(await ext.next((m) => m.type === 'status' && m.id === 'd4'), { type: 'status', v: 1, id: 'd4', state: 'queued', step: '' });
    const mark = ext.received.length;
    ext.send({ type: 'zuvavez_cancel', id: 'd3' });
    assert.deepEqual(await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'd3'), { type: 'zuvavez_result', v: 1, id: 'd3', ok: false, error: 'Cancelled before it started.' });
    assert.deepEqual(await ext.next((m) => m.type === 'zuvavez_queued', { after: mark }), { type: 'zuvavez_queued', v: 1, id: 'd4', position: 1 });

    for (const id of ['d1', 'd2', 'd4']) await ext.next((m) => m.type === 'zuvavez_result' && m.id === id, { timeout: 90000 });
    for (const id of ['d1', 'd2', 'd3', 'd4']) assert.equal(ext.of('zuvavez_result').filter((m) => m.id === id).length, 1, id);
    assert.ok(ext.of('zuvavez_progress').some((m) => m.id === 'd1'), 'the desktop run reports its progress');
    assert.equal(unlinked.of('zuvavez_queued').length + unlinked.of('zuvavez_progress').length, 0);
    const logs = await pollUntil(async () => {
      const l = (await backend.requests()).filter((r) => r.path === '/api/agent/log').map((r) => JSON.parse(r.body)).filter((b) => b.kind === 'handoff');
      return l.length === 3 && l;
    }, { what: 'three hand-off logs' });
    assert.deepEqual(logs.map((l) => l.task).sort(), ['From the browser agent: task d1', 'From the browser agent: task d2', 'From the browser agent: task d4']);
    const steps = (await backend.requests()).filter((r) => r.path === '/api/agent/step').map((r) => JSON.parse(r.body));
    const prompt = steps[0].contents[0].parts[0].text;
    assert.match(prompt, /\[This task was handed to you by Nolari Tessor/);
    assert.ok(prompt.includes(`[Working folder: ${desktop.dirs.tmp} - use absolute paths under it.]`));
  });

  it('drops queued and cancels running tasks from the browser when the last linked browser goes', async () => {
    const DISCONNECTED = 'The browser extension disconnected.';
    await backend.script([later(say('Held one.'), 12000), later(say('Held two.'), 12000), ...signInReplies(), ...fallbackReplies()]);
    const unlinked = await connect();
    const ext = await linkedExtension();
    for (const id of ['g1', 'g2', 'g3']) ext.send({ type: 'zuvavez_task', id, task: `task ${id}` });
    const status = async (id) => (await invoke('link_tasks')).find((t) => t.id === id);
    await pollUntil(async () => (await status('g1'))?.status === 'running' && (await status('g2'))?.status === 'running'
      && (await status('g3'))?.status === 'queued', { what: 'two running, one queued' });
    await ext.close();
    const g3 = await pollUntil(async () => ((await status('g3')).status === 'failed' ? status('g3') : false), { what: 'g3 dropped' });
    assert.equal(g3.error, DISCONNECTED);
    for (const id of ['g1', 'g2']) {
      const t = await pollUntil(async () => {
        const task = await status(id);
        return task.status !== 'running' && task.status !== 'stalled' ? task : false;
      }, { timeout: 60000, what: `${id} to end` });
      // Stopped, even when the browser went just as the run began, not answered by the model.
      assert.match(t.result ?? '', /^\u23f9 Stopped at your request\./, JSON.stringify(t));
      assert.ok(t.steps.some((step) => step.kind === 'error' && step.message === DISCONNECTED), JSON.stringify(t));
    }
    assert.equal(unlinked.of('zuvavez_result').length, 0, 'an unpaired client hears no results');
  });

  it('reveals paths and opens the copilot for linked browsers only', async () => {
    await recordEvents('main', 'copilot-context');
    await recordEvents('copilot', 'copilot-context');
    const unlinked = await connect();
    unlinked.send({ type: 'reveal_path', id: 'r0', path: desktop.dirs.home });
    assert.deepEqual(await unlinked.next('reveal_result'), { type: 'reveal_result', v: 1, id: 'r0', ok: false, error: "This browser isn't paired with Nolari Zuvavez." });
    unlinked.send({ type: 'open_copilot', id: 'c0' });
    assert.deepEqual(await unlinked.next('copilot_opened'), { type: 'copilot_opened', v: 1, id: 'c0', ok: false, error: "The extension isn't paired with Nolari Zuvavez." });

    const ext = await linkedExtension();
    const file = join(desktop.dirs.home, 'sub', 'notes.txt');
    mkdirSync(join(desktop.dirs.home, 'sub'), { recursive: true });
    writeFileSync(file, 'n');
    ext.send({ type: 'reveal_path', id: 'r1', path: ' "~/sub/notes.txt" ' });
    assert.deepEqual(await ext.next((m) => m.type === 'reveal_result' && m.id === 'r1'), { type: 'reveal_result', v: 1, id: 'r1', ok: true, error: null });
    await pollUntil(() => existsSync(revealLog) && readFileSync(revealLog, 'utf8').includes(join(desktop.dirs.home, 'sub')), { what: 'xdg-open on the folder' });
    ext.send({ type: 'reveal_path', id: 'r2', path: 'relative/file' });
    assert.equal((await ext.next((m) => m.type === 'reveal_result' && m.id === 'r2')).error, 'Not an absolute path: relative/file');

    ext.send({ type: 'open_copilot', id: 'c1', url: 'https://meet.test/x', title: 'Standup', text: 'hello', selection: 's'.repeat(5000) });
    assert.deepEqual(await ext.next((m) => m.type === 'copilot_opened' && m.id === 'c1'), { type: 'copilot_opened', v: 1, id: 'c1', ok: true, error: null });
    const [context] = await pollUntil(async () => {
      const e = await events('copilot', 'copilot-context');
      return e.length > 0 && e;
    }, { what: 'copilot-context in the copilot window' });
    assert.deepEqual(context, { url: 'https://meet.test/x', title: 'Standup', text: 'hello', selection: 's'.repeat(4000) });
    assert.equal((await events('main', 'copilot-context')).length, 0, 'only the copilot window hears it');
  });

  it('connections stalled before their hello make room for the real browser, and each stage ends at its limit', async () => {
    // Open WebSockets: one never says hello, one says hello and stays unpaired.
    const quiet = await connect();
    const greeted = await connect();
    await greeted.hello('');
    // Upgrades that never finish their head, more than the 64 places before a
    // hello: each one past them closes the oldest, the quiet one first.
    const half = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nUpgrade: websocket\r\n`;
    const started = Date.now();
    const stalled = Array.from({ length: 70 }, () => rawHold(half));
    await quiet.closed;
    assert.ok(Date.now() - started < 20000, 'the quiet one made room before its hello limit');
    // The real browser still gets in and pairs, taking the place of the oldest stalled upgrade.
    const real = await linkedExtension();
    const ends = await Promise.all(stalled.map((h) => h.closed));
    assert.ok(ends.every((e) => e.data.length === 0), 'no stalled upgrade is answered');
    const early = ends.filter((e) => e.ms < 5000);
    assert.equal(early.length, 7, `closed to make room: ${ends.map((e) => e.ms).join(',')}`);
    for (const e of ends.filter((x) => x.ms >= 5000)) assert.ok(e.ms >= 8000, `held until the deadline, not ${e.ms} ms`);

    for (const ext of [greeted, real]) {
      ext.send({ type: 'ping' });
      await ext.next('pong');
    }
    // Until a connection is linked its messages stay small.
    greeted.send(JSON.stringify({ type: 'ping', pad: 'x'.repeat(100000) }));
    await greeted.closed;
  });

  it('eight browsers at most wait unpaired, never one whose account check runs, and none keeps a paired one out', async () => {
    await backend.script([
      { method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: true }, until: 'unpaired-full' },
      ...fallbackReplies(),
    ]);
    const checked = await connect();
    await checked.hello('');
    const mark = checked.received.length;
    checked.send({ type: 'link_proof', proof: 'proof-4', exp: 0 });
    await pollUntil(async () => (await backend.requests()).some((r) => r.path === '/api/auth/link/verify'),
      { what: 'the account check to be asked' });
    const waiting = [];
    for (let i = 0; i < 9; i++) {
      const ext = await connect();
      await ext.hello('0000-0000-0000');
      waiting.push(ext);
    }
    // Nine more unpaired: the oldest one not being checked made room, then the next.
    await Promise.all([waiting[0].closed, waiting[1].closed]);
    const paired = await linkedExtension();
    await backend.release('unpaired-full');
    const result = await checked.next('link_result', { after: mark });
    assert.equal(result.ok, true, 'the browser whose check ran kept its place and linked');
    for (const ext of [checked, paired, ...waiting.slice(2)]) {
      ext.send({ type: 'ping' });
      await ext.next('pong');
    }
    assert.equal((await invoke('link_info')).browsers, 9);
  });

  it('a linked browser that goes silent is pinged, and closed when no pong comes', async () => {
    const silent = await connect({ autoPong: false });
    assert.equal((await silent.hello(pairCode())).paired, true);
    const began = Date.now();
    const alive = await linkedExtension();
    const pinged = new Promise((resolve) => silent.ws.once('ping', () => resolve(Date.now() - began)));
    await silent.closed;
    const closedAfter = Date.now() - began;
    const pingAfter = await pinged;
    assert.ok(pingAfter >= 14000, `pinged after ${pingAfter} ms of silence`);
    assert.ok(closedAfter >= pingAfter + 14000, `closed ${closedAfter - pingAfter} ms after the unanswered ping`);
    // The one that answers its pings stays, though it said nothing either.
    alive.send({ type: 'ping' });
    await alive.next('pong');
    assert.equal((await invoke('link_info')).browsers, 1);
  });

  it('fifty link proofs on one connection make two backend checks at most, and our own refusals are no link failure', async () => {
    await backend.script([{ method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: false }, delay_ms: 200,
      times: 0 }, ...fallbackReplies()]);
    const ext = await connect();
    await ext.hello('');
    await pollUntil(async () => (await events('main', 'bridge-status')).at(-1)?.browsers === 1, { what: 'its connection seen' });
    const statuses = (await events('main', 'bridge-status')).length;
    const mark = ext.received.length;
    for (let i = 0; i < 50; i++) ext.send({ type: 'link_proof', proof: `proof-${i}`, exp: 0 });
    const results = await pollUntil(() => {
      const r = ext.received.slice(mark).filter((m) => m.type === 'link_result');
      return r.length === 50 && r;
    }, { timeout: 30000, what: 'fifty link results' });
    assert.ok(results.every((r) => r.ok === false && ['unverified', 'different_account'].includes(r.reason)));
    const checks = (await backend.requests()).filter((r) => r.path === '/api/auth/link/verify').length;
    assert.ok(checks >= 1 && checks <= 2, `${checks} backend checks`);
    assert.equal(results.filter((r) => r.reason === 'different_account').length, checks);
    // A wrong code changes nothing of the status: no event for it. (One event
    // may still be a late one of a browser of the tests before, whose
    // disconnect tells the status as it stands when it is sent.)
    for (let i = 0; i < 20; i++) await ext.hello('0000-0000-0000');
    await sleep(300);
    const grown = (await events('main', 'bridge-status')).length - statuses;
    assert.ok(grown <= 1, `${grown} bridge-status events for fifty failures and twenty wrong codes`);
    const memory = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge_memory.json'), 'utf8'));
    assert.equal(memory.last_link_failure, 'different_account', 'the refusals answered "unverified" were not stored');
  });

  it('junk proofs from other connections leave the real browser its account check', async () => {
    await backend.script([
      { method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: false }, times: 5 },
      { method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: true } },
      ...fallbackReplies(),
    ]);
    for (let i = 0; i < 5; i++) {
      const junk = await connect();
      assert.equal((await junk.linkByProof(`junk-${i}`)).result.reason, 'different_account');
    }
    const real = await connect();
    const { result } = await real.linkByProof('real-proof');
    assert.deepEqual(result, { type: 'link_result', v: 1, ok: true, reason: '', acceptsTasks: true });
    const proofs = (await backend.requests()).filter((r) => r.path === '/api/auth/link/verify').map((r) => JSON.parse(r.body).proof);
    assert.deepEqual(proofs, ['junk-0', 'junk-1', 'junk-2', 'junk-3', 'junk-4', 'real-proof']);
    assert.equal((await invoke('link_info')).via, 'account');
  });

  it('bad input ends only its own connection and the next browser is served', async () => {
    const unanswered = [
      ['malformed HTTP', Buffer.from('\x00\xff\xfe garbage\r\n\r\n', 'latin1')],
      ['a head of a megabyte', upgradeHead(`X-Pad: ${'a'.repeat(1 << 20)}\r\n`)],
      ['an upgrade with a body', `${upgradeHead('Content-Length: 5\r\n')}hello`],
      ['a chunked upgrade', `${upgradeHead('Transfer-Encoding: chunked\r\n')}5\r\nhello\r\n0\r\n\r\n`],
      ['an upgrade with 100 MB after it', Buffer.concat([Buffer.from(upgradeHead('Content-Length: 100000000\r\n')),
        Buffer.alloc(100000000, 0x61)])],
    ];
    for (const [what, bytes] of unanswered) {
      const { data } = await rawHold(bytes).closed;
      assert.equal(data.length, 0, what);
    }
    const ext = await linkedExtension();
    const pong = async (what) => {
      const mark = ext.received.length;
      ext.send({ type: 'ping' });
      await ext.next('pong', { after: mark });
      return what;
    };
    ext.send('{"type":"ping","type":"ping"}');
    await ext.next('pong');
    ext.send(`{"type":"ping","deep":${'['.repeat(100000)}${']'.repeat(100000)}}`);
    ext.send(`{"type":"ping","deep":${'{"a":'.repeat(65)}1${'}'.repeat(65)}}`);
    await pong('after deep nesting');
    assert.equal(ext.of('pong').length, 2, 'the deep messages were dropped unread');
    // Invalid UTF-8 in a text frame ends that connection.
    ext.ws.send(Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), { binary: false });
    await ext.closed;
    const next = await linkedExtension();
    next.send({ type: 'ping' });
    await next.next('pong');
    assert.equal((await invoke('bridge_status')).port, PORT);
  });

  it('a thousand upgrades within a second make a few "bridge-status" events, the last telling the state as it is', async () => {
    const seen = async () => (await events('main', 'bridge-status')).length;
    await sleep(2 * 250);  // past the period of any event before
    const before = await seen();
    const started = Date.now();
    const held = Array.from({ length: 1000 }, () => rawHold(upgradeHead('Origin: chrome-extension://abcdefghijklmnop\r\n')));
    // Those past the places before a hello made room by closing the oldest.
    let closed = 0;
    for (const h of held) h.closed.then(() => (closed += 1));
    await pollUntil(() => closed === 1000 - 64, { what: 'all but 64 to be closed' });
    const survivors = await pollUntil(async () => {
      const { browsers } = await invoke('link_info');
      return browsers === 64 && browsers;
    }, { what: 'the last 64 to stay' });
    await sleep(2 * 250);
    const elapsed = Date.now() - started;
    const during = (await events('main', 'bridge-status')).slice(before);
    assert.ok(during.length >= 1 && during.length <= Math.ceil(elapsed / 250) + 1, `${during.length} events in ${elapsed} ms`);
    assert.deepEqual(during.at(-1), { connected: true, paired: false, via: null, browsers: survivors, pairedBrowsers: 0, port: PORT });
    for (const h of held) h.socket.destroy();
    const last = await pollUntil(async () => {
      const e = (await events('main', 'bridge-status')).at(-1);
      return e.browsers === 0 && e;
    }, { what: 'the event after they all went' });
    assert.equal(last.connected, false);
  });

  it('twenty seconds of junk proofs, each on a fresh connection, make at most sixteen backend checks', async () => {
    await backend.script([{ method: 'POST', path: '/api/auth/link/verify', status: 200, body: { ok: false }, times: 0 },
      ...fallbackReplies()]);
    const checks = async () => (await backend.requests()).filter((r) => r.path === '/api/auth/link/verify').length;
    const before = await checks();
    const until = Date.now() + 20000;
    let proofs = 0;
    // Four clients, each reconnecting for a fresh connection's budget after every answer.
    await Promise.all(Array.from({ length: 4 }, async () => {
      while (Date.now() < until) {
        const junk = await FakeExtension.connect({ port: PORT });
        const { result } = await junk.linkByProof(`junk-${proofs++}`);
        assert.equal(result.ok, false);
        await junk.close();
      }
    }));
    const made = (await checks()) - before;
    assert.ok(made <= 16, `${made} backend checks for ${proofs} proofs`);
    assert.ok(proofs > 16 * 4, `only ${proofs} proofs were sent`);
    const dropped = readFileSync(join(desktop.dirs.logs, 'webdriver.log'), 'utf8').split('\n')
      .filter((l) => l.startsWith('[bridge] an account-link proof was dropped unchecked'));
    assert.equal(dropped[0], '[bridge] an account-link proof was dropped unchecked: at most 16 proofs of browsers not linked are checked in a minute');
    assert.ok(dropped.length <= 2, dropped.join('\n'));
  });

  it('signed out: asks a linking browser for its sign-in, redeems its offer, and checks no account proof', async () => {
    await recordEvents('main', 'auth-changed');
    await invoke('sign_out');
    const bo = { id: 'u-2', email: 'bo@example.com', name: 'Bo', picture: null, plan: 'pro' };
    await backend.script([
      { method: 'POST', path: '/api/auth/handoff/redeem', status: 200, body: { success: true, sessionToken: 's-2', user: bo } },
      ...fallbackReplies(),
    ]);
    const unlinked = await connect();
    unlinked.send({ type: 'auth_offer', code: 'ignored' });
    const { result } = await unlinked.linkByProof('proof-2');
    assert.equal(result.reason, 'zuvavez_signed_out');
    const ext = await connect();
    const mark = ext.received.length;
    assert.equal((await ext.hello(pairCode())).paired, true);
    await ext.next('auth_request', { after: mark });
    ext.send({ type: 'auth_offer', code: 7 });
    ext.send({ type: 'auth_offer', code: 'c-9' });
    const changed = await pollUntil(async () => (await events('main', 'auth-changed')).find((e) => e.signed_in), { what: 'auth-changed' });
    assert.equal(changed.user.email, 'bo@example.com');
    const requests = await backend.requests();
    assert.deepEqual(requests.filter((r) => r.path === '/api/auth/handoff/redeem').map((r) => JSON.parse(r.body)), [{ code: 'c-9' }]);
    assert.equal(requests.filter((r) => r.path === '/api/auth/link/verify').length, 0, 'no check without a sign-in');
  });
});
