// The browser bridge through the real app, each figure beside a baseline in
// the same run: "ping" to "pong" round trips against a bare `ws` echo server
// in a process of its own, and an 8 MiB file in a browser task's result until
// it is on disk, against the same bare server saving the same message's file
// (Node decoding and writing alone is printed as a note).
import { readFileSync, existsSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { spawn } from 'node:child_process';
import { FakeExtension, fileBlock } from '../../tests/fakes/extension/fake_extension.mjs';
import { start, stopPids, pollUntil } from '../lib/proc.mjs';
import { quantile } from '../lib/apps.mjs';
import { echoServer } from './echo_server.mjs';

const FILE_BYTES = 8 << 20;
const FILE_RUNS = 5;
const BACKEND_PORT = 47900; // the e2e build's backend
// An all-zero masking key: "ws" then sends the bytes as they are instead of
// masking 11 MB in JavaScript (50 ms), which a browser does natively; the
// bridge unmasks every frame all the same.
const zeroMask = (mask) => mask.fill(0);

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

// The same server in a process of its own, as the app is: every answer
// crosses between processes. The one in the bench's own process shares its
// event loop and needs no such hop; it is shown for reference.
async function echoProcess(folder) {
  const child = spawn(process.execPath, [new URL('./echo_server.mjs', import.meta.url).pathname, folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve(Number(String(line).trim())));
    child.once('exit', () => reject(new Error('the echo server ended')));
  });
  return { child, port };
}

// Blocks of round trips taken in turn from each, so the machine's noise
// falls on all alike.
async function interleaved(clients, blocks = 20, size = 100) {
  const samples = clients.map(() => []);
  for (const c of clients) await roundTrips(c, size);
  for (let i = 0; i < blocks; i++)
    for (const [k, c] of clients.entries()) samples[k].push(...(await roundTrips(c, size)));
  return samples;
}

// The "result" message of one delegated task, built before the clock starts
// (serialising 11 MB is the sender's work): its id is spliced in when the
// "delegate" arrives.
function resultMessage(name, payload) {
  const rest = Buffer.from(JSON.stringify({ ok: true, result: fileBlock({ name, bytes: FILE_BYTES, b64: payload }) }).slice(1));
  return (id) => Buffer.concat([Buffer.from(`{"type":"result","id":${JSON.stringify(id)},`), rest]);
}

export async function bridgeFigures({ Driven, figure, note, build }) {
  const d = await Driven.start('ours');
  const bareFiles = join(d.profile.base, 'bare-ws-files');
  mkdirSync(bareFiles, { recursive: true });
  const server = await echoServer();
  const echo = await echoProcess(bareFiles);
  const bare = await FakeExtension.connect({ port: server.address().port, generateMask: zeroMask });
  const bareApart = await FakeExtension.connect({ port: echo.port, generateMask: zeroMask });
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
    const ext = await FakeExtension.connect({ port, generateMask: zeroMask });
    await ext.hello(code);
    const [ours, baseApart, baseHere] = await interleaved([ext, bareApart, bare]);
    ext.received.length = 0;
    figure('bridge ping round trip, median', quantile(ours, 0.5), quantile(baseApart, 0.5), 'ms', 3, 'bare ws apart');
    figure('bridge ping round trip, p99', quantile(ours, 0.99), quantile(baseApart, 0.99), 'ms', 3, 'bare ws apart');
    note(`goal <= 1.5x for both; bare ws in the bench's own process: median ${quantile(baseHere, 0.5).toFixed(3)} ms, p99 ${quantile(baseHere, 0.99).toFixed(3)} ms`);

    // Agent runs that each delegate a task; each result carries one 8 MiB file.
    const payload = Buffer.alloc(FILE_BYTES, 7).toString('base64');
    const script = join(d.profile.base, 'backend.json');
    const steps = [];
    for (let i = 0; i < FILE_RUNS; i++)
      steps.push(
        { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ functionCall: { name: 'delegate_to_browser', args: { instruction: 'fetch the file' } } }] } },
        { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'done' }] } },
      );
    writeFileSync(script, JSON.stringify([
      { method: 'POST', path: '/api/auth/google', status: 200, body: { success: true, sessionToken: 's', user: { id: 'u', email: 'a@b.c', name: 'A', picture: null, plan: 'pro' } }, times: 0 },
      ...steps,
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]));
    backend = start(join(build, 'fakes/fake-backend'), ['--port', String(BACKEND_PORT), '--script', script], { env: d.env, logDir: d.profile.base, name: 'bench-fake-backend' });
    await pollUntil(async () => (await fetch(`http://127.0.0.1:${BACKEND_PORT}/__fake/requests`)).ok, { what: 'the fake backend' });
    await invoke('sign_in_with_token', { accessToken: 't' });
    const docs = join(d.profile.env.HOME, 'Documents', 'Nolari');
    const copies = join(d.profile.base, 'node-copy');
    mkdirSync(copies, { recursive: true });
    const oursMs = [], bareMs = [], nodeMs = [];
    let answer = null;
    ext.ws.on('message', (data) => {
      const m = JSON.parse(data.toString());
      if (m.type !== 'delegate' || !answer) return;
      const frame = answer.message(m.id);
      answer.sentAt = performance.now();
      ext.ws.send(frame, { binary: false });
    });
    for (let i = 0; i < FILE_RUNS; i++) {
      const name = `run${i}.bin`;
      answer = { message: resultMessage(name, payload), sentAt: 0 };
      const target = join(docs, name);
      const runDone = invoke('agent_run', { task: 'get the file', source: 'main' });
      await pollUntil(() => existsSync(target) && statSync(target).size === FILE_BYTES, { interval: 1, timeout: 120000, what: 'the file on disk' });
      oursMs.push(performance.now() - answer.sentAt);
      await runDone;

      const bareTarget = join(bareFiles, name);
      const bareMessage = answer.message(`bare-${i}`);
      const sentAt = performance.now();
      bareApart.ws.send(bareMessage, { binary: false });
      await pollUntil(() => existsSync(bareTarget) && statSync(bareTarget).size === FILE_BYTES, { interval: 1, timeout: 120000, what: 'the bare server\'s file on disk' });
      bareMs.push(performance.now() - sentAt);

      const t0 = performance.now();
      writeFileSync(join(copies, name), Buffer.from(payload, 'base64'));
      nodeMs.push(performance.now() - t0);
    }
    figure('8 MiB file from a browser result to disk', quantile(oursMs, 0.5), quantile(bareMs, 0.5), 'ms', 1, 'bare ws apart');
    const runs = (v) => v.map((x) => x.toFixed(1)).join(' ');
    note(`median of ${FILE_RUNS}, each from the message handed to the socket until the file is on disk (transfer, parse, decode, save); goal <= 1.0x; ours ${runs(oursMs)} ms (the agent collecting the result included); bare ws apart ${runs(bareMs)} ms`);
    note(`node decode+write alone: median ${quantile(nodeMs, 0.5).toFixed(1)} ms (${runs(nodeMs)}); ours against it ${(quantile(oursMs, 0.5) / quantile(nodeMs, 0.5)).toFixed(2)}x`);
    await ext.close();
  } finally {
    if (backend) await stopPids([backend.pid]);
    await d.stop();
    await bare.close();
    await bareApart.close();
    server.close();
    echo.child.stdin.end();
  }
}
