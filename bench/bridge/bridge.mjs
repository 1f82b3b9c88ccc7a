// The browser bridge through the real app, each figure beside a baseline in
// the same run: "ping" to "pong" round trips against a bare `ws` echo server,
// and an 8 MiB file in a browser task's result until it is on disk, against
// Node decoding and writing the same Base64.
import { readFileSync, existsSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { performance } from 'node:perf_hooks';
import { FakeExtension, fileBlock } from '../../tests/fakes/extension/fake_extension.mjs';
import { start, stopPids, pollUntil } from '../lib/proc.mjs';
import { quantile } from '../lib/apps.mjs';
import { createRequire } from 'node:module';

const { WebSocketServer } = createRequire(new URL('../../tests/e2e/package.json', import.meta.url))('ws');
const FILE_BYTES = 8 << 20;
const BACKEND_PORT = 47900; // the e2e build's backend

const INVOKE = `
const [cmd, args] = arguments;
const done = arguments[arguments.length - 1];
window.__TROVIK__.core.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`;

async function roundTrips(ext, count) {
  const ms = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    const got = new Promise((res) => ext.ws.once('message', res));
    ext.send({ type: 'ping' });
    await got;
    ms.push(performance.now() - t0);
  }
  return ms;
}

// A bare `ws` server that answers "ping" the way the bridge does.
async function echoServer() {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((res) => server.once('listening', res));
  server.on('connection', (ws) =>
    ws.on('message', (data) => {
      if (JSON.parse(data.toString()).type === 'ping') ws.send(JSON.stringify({ type: 'pong', v: 1 }));
    }),
  );
  return server;
}

// Blocks of round trips taken in turn from both, so the machine's noise
// falls on both alike.
async function interleaved(ours, bare, blocks = 20, size = 100) {
  const a = [], b = [];
  await roundTrips(ours, size);
  await roundTrips(bare, size);
  for (let i = 0; i < blocks; i++) {
    a.push(...(await roundTrips(ours, size)));
    b.push(...(await roundTrips(bare, size)));
  }
  return [a, b];
}

export async function bridgeFigures({ Driven, figure, note, build }) {
  const server = await echoServer();
  const bare = await FakeExtension.connect({ port: server.address().port });
  const d = await Driven.start('ours');
  let backend;
  try {
    const page = [...d.pages.values()][0];
    const invoke = async (cmd, args = {}) => {
      await d.session.switchTo(page);
      const r = await d.session.execAsync(INVOKE, [cmd, args]);
      if (r.err) throw new Error(`${cmd}: ${r.err}`);
      return r.ok;
    };
    const { port } = await pollUntil(async () => {
      const s = await invoke('bridge_status');
      return s.port ? s : false;
    }, { what: 'the bridge to listen' });
    const code = JSON.parse(readFileSync(join(d.profile.env.XDG_CONFIG_HOME, 'trovik', 'bridge.json'), 'utf8')).pair_code;
    const ext = await FakeExtension.connect({ port });
    await ext.hello(code);
    const [ours, base] = await interleaved(ext, bare);
    ext.received.length = 0;
    figure('bridge ping round trip, median', quantile(ours, 0.5), quantile(base, 0.5), 'ms', 3, 'bare ws');
    figure('bridge ping round trip, p99', quantile(ours, 0.99), quantile(base, 0.99), 'ms', 3, 'bare ws');
    note('goal <= 1.5x for both');

    // An agent run delegates a task; its result carries one 8 MiB file.
    const payload = Buffer.alloc(FILE_BYTES, 7).toString('base64');
    const script = join(d.profile.base, 'backend.json');
    writeFileSync(script, JSON.stringify([
      { method: 'POST', path: '/api/auth/google', status: 200, body: { success: true, sessionToken: 's', user: { id: 'u', email: 'a@b.c', name: 'A', picture: null, plan: 'pro' } }, times: 0 },
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ functionCall: { name: 'delegate_to_browser', args: { instruction: 'fetch the file' } } }] } },
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'done' }] }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]));
    backend = start(join(build, 'fakes/fake-backend'), ['--port', String(BACKEND_PORT), '--script', script], { env: d.env, logDir: d.profile.base, name: 'bench-fake-backend' });
    await pollUntil(async () => (await fetch(`http://127.0.0.1:${BACKEND_PORT}/__fake/requests`)).ok, { what: 'the fake backend' });
    await invoke('sign_in_with_token', { accessToken: 't' });
    const docs = join(d.profile.env.HOME, 'Documents', 'Nolari');
    const target = join(docs, 'big.bin');
    let sentAt;
    ext.delegateScript.push([{ after_ms: 0, send: { type: 'result', ok: true, result: fileBlock({ name: 'big.bin', bytes: FILE_BYTES, b64: payload }) } }]);
    ext.ws.on('message', (data) => {
      if (JSON.parse(data.toString()).type === 'delegate') sentAt = performance.now();
    });
    const runDone = invoke('agent_run', { task: 'get the file', source: 'main' });
    await pollUntil(() => existsSync(target) && statSync(target).size === FILE_BYTES, { interval: 1, timeout: 120000, what: 'the file on disk' });
    const oursMs = performance.now() - sentAt;
    await runDone;

    const copy = join(d.profile.base, 'node-copy', 'big.bin');
    mkdirSync(dirname(copy), { recursive: true });
    const t0 = performance.now();
    writeFileSync(copy, Buffer.from(payload, 'base64'));
    const nodeMs = performance.now() - t0;
    figure('8 MiB file from a browser result to disk', oursMs, nodeMs, 'ms', 1, 'node decode+write');
    note('ours includes the WebSocket transfer, the agent collecting the result and the save; goal <= 2x');
    await ext.close();
  } finally {
    if (backend) await stopPids([backend.pid]);
    await d.stop();
    await bare.close();
    server.close();
  }
}
