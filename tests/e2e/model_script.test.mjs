// The model server script as the app fills it, run with python3 against
// loopback stand-ins: a release server (the model server archive, the tunnel
// client, the model file), the GPU tool, the package manager, the model server
// program and the tunnel (tests/fakes/model_script), and the topic fake. Only
// the script's places, ports and clock differ from the notebook's (a minute
// lasts a second here, the watchdog looks every second).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash, createHmac } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, stopPids, freePort, isAlive, childrenOf } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const standins = join(fakes, 'model_script');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : resolve(here, '../../build');
const fillTool = join(build, 'fakes', 'fill-model-script');
const KEY = 'k'.repeat(64);
const HF_TOKEN = 'hf_standin';
const ADDRESS = 'https://quiet-lake-4021.trycloudflare.com';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The files the release server offers, by path, and every request it saw.
const releases = new Map();
const released = [];
let pins, releaseServer, releaseBase, topicBase, topicFake, root;

function startReleaseServer() {
  const server = createServer((req, res) => {
    released.push({ path: req.url, authorization: req.headers.authorization });
    const file = releases.get(req.url);
    const hub = req.url.includes('/resolve/main/');
    if (!file || (hub && req.headers.authorization !== `Bearer ${HF_TOKEN}`)) {
      res.writeHead(file ? 401 : 404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(file);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

const topicMessages = async (topic) =>
  (await (await fetch(`${topicBase}/__fake/requests`)).json())
    .filter((r) => r.method === 'POST' && r.path === `/${topic}`)
    .map((r) => r.body);

const commandLine = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ');
  } catch {
    return '';
  }
};
// Every process whose command line names `dir`: the script and all it started.
const processesUnder = (dir) =>
  readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number)
    .filter((pid) => pid !== process.pid && isAlive(pid) && commandLine(pid).includes(dir));

// Fills the script through the app's own filling, with the stand-ins' places,
// and starts it; `values` and `env` (or a function of the ports giving it)
// change what a case needs.
async function runScript(name, { values = {}, env = {}, gpus = 'Tesla T4,15360' } = {}) {
  const dir = join(root, name);
  const [work, install, models] = ['work', 'install', 'models'].map((d) => join(dir, d));
  for (const d of [work, install, models]) mkdirSync(d, { recursive: true });
  const [ollamaPort, proxyPort, tunnelPort] = [await freePort(), await freePort(), await freePort()];
  const topic = `nrm-${name}`;
  const filled = {
    topic, api_key: KEY, hf_token: HF_TOKEN, model_repo: 'hf.co/acme/tiny-GGUF',
    tag_2gpu: 'Q8_0', tag_1gpu: 'Q4_K_M', file_2gpu: '', file_1gpu: 'tiny-Q4_K_M.gguf',
    idle_minutes: 600, max_minutes: 120, context_tokens: 0, topic_service: topicBase,
    ollama_sha256: pins.ollama, cloudflared_sha256: pins.cloudflared,
    ...values,
    places: {
      ollama_releases: `${releaseBase}/ollama`, cloudflared_releases: `${releaseBase}/cloudflared`,
      model_hub: `${releaseBase}/hub`, work_dir: work, install_dir: install, model_dir: models,
      ollama_port: ollamaPort, proxy_port: proxyPort, self_test_base: `http://127.0.0.1:${tunnelPort}`,
      minute_seconds: 1, watch_seconds: 1,
    },
  };
  const script = join(dir, 'model_server.py');
  execFileSync('sh', ['-c', `"$0" > "$1"`, fillTool, script], { input: JSON.stringify(filled) });
  const quiet = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/_proxy$/i.test(k)));
  const events = join(dir, 'events.jsonl');
  const printed = () => readFileSync(join(dir, 'script.log'), 'utf8');
  const child = start('python3', [script], {
    logDir: dir, name: 'script',
    env: { ...quiet, PATH: `${standins}:${install}/bin:${process.env.PATH}`, STANDIN_LOG: events,
      STANDIN_GPUS: gpus, STANDIN_TUNNEL_PORT: String(tunnelPort),
      ...(typeof env === 'function' ? env({ ollamaPort }) : env) },
  });
  return {
    dir, work, install, models, topic, child, ollamaPort,
    tunnel: `http://127.0.0.1:${tunnelPort}`,
    messages: () => topicMessages(topic),
    events: () => (existsSync(events) ? readFileSync(events, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []),
    // Waits for the script's end: its exit status and every message it sent.
    ended: async () => {
      const { code } = await child.exited;
      const messages = await topicMessages(topic);
      assert.equal(printed(), messages.map((m) => `${m}\n`).join(''),
        'it printed exactly what it published, and nothing else');
      return { code, messages };
    },
    stop: () => stopPids(processesUnder(dir)),
  };
}

// The messages of a start up to the address, for a case's GPUs and choice.
function startMessages({ gpuLine, modelLine, fetchLabel, aptWarn }) {
  return [
    `LOG: kernel started; ${gpuLine}`,
    `LOG: model ${modelLine}`,
    'LOG: apt zstd ...',
    ...(aptWarn ? [aptWarn] : []),
    'LOG: install ollama ...',
    'LOG: download cloudflared ...',
    ...(fetchLabel.startsWith('download') ? [/^LOG: disk free \d+ GB$/] : []),
    `LOG: ${fetchLabel} ...`,
    "LOG: create model 'research' ...",
    /^LOG: warm-up ok in \d+s: "Ready\."$/,
    /^LOG: VRAM in use: \d+ MiB( \| \d+ MiB)?$/,
    'LOG: auth self-test unauth=401 authed=200',
  ];
}

function assertMessages(actual, expected) {
  assert.equal(actual.length, expected.length, `messages:\n${actual.join('\n')}`);
  expected.forEach((e, i) =>
    typeof e === 'string' ? assert.equal(actual[i], e) : assert.match(actual[i], e, `message ${i}`));
}

const signature = (topic) => createHmac('sha256', KEY).update(`${topic}\n${ADDRESS}`).digest('hex');

describe('model server script', { timeout: 240000 }, () => {
  const runs = [];
  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'trovik-model-script-'));
    const stage = join(root, 'archive');
    mkdirSync(join(stage, 'bin'), { recursive: true });
    copyFileSync(join(standins, 'ollama.py'), join(stage, 'bin', 'ollama'));
    chmodSync(join(stage, 'bin', 'ollama'), 0o755);
    execFileSync('tar', ['-czf', join(root, 'ollama.tgz'), '-C', stage, 'bin']);
    const archive = readFileSync(join(root, 'ollama.tgz'));
    const tunnel = readFileSync(join(standins, 'cloudflared.py'));
    releases.set('/ollama/v0.12.6/ollama-linux-amd64.tgz', archive);
    releases.set('/cloudflared/2025.9.1/cloudflared-linux-amd64', tunnel);
    releases.set('/hub/acme/tiny-GGUF/resolve/main/tiny-Q4_K_M.gguf', Buffer.from('GGUF stand-in weights'));
    pins = { ollama: sha256(archive), cloudflared: sha256(tunnel) };
    releaseServer = await startReleaseServer();
    releaseBase = `http://127.0.0.1:${releaseServer.address().port}`;
    const topicPort = await freePort();
    topicBase = `http://127.0.0.1:${topicPort}`;
    topicFake = start('python3', [join(fakes, 'topic', 'fake_topic.py'), '--port', String(topicPort)], { logDir: root, name: 'topic' });
    await pollUntil(async () => (await fetch(`${topicBase}/__fake/requests`).catch(() => ({ ok: false }))).ok, { what: 'the topic fake' });
  });
  after(async () => {
    for (const run of runs) await run.stop();
    await stopPids([topicFake?.pid].filter(Boolean));
    releaseServer?.close();
    if (!process.env.TROVIK_E2E_KEEP) rmSync(root, { recursive: true, force: true });
  });

  const started = async (run) => {
    runs.push(run);
    try {
      return await pollUntil(async () => (await run.messages()).find((m) => m.startsWith('https://')),
        { timeout: 90000, what: `the address of ${run.topic}` });
    } catch (e) {
      // What the script had said by then shows where it stopped.
      e.message += `\nthe script said: ${JSON.stringify(await run.messages())}`;
      throw e;
    }
  };
  const serverPid = (run) => run.events().find((e) => e.event === 'serve').pid;
  const proxyPid = (run) => childrenOf(run.child.pid).find((pid) => commandLine(pid).includes(`${run.work}/proxy.py`));

  // Each case starts the script, checks everything up to the announcement,
  // then ends the session its own way.
  const endings = [
    {
      name: 'stop', reason: 'stopped from the app',
      choice: { gpuLine: '1 GPU(s), 15 GB VRAM (Tesla T4)', modelLine: 'hf.co/acme/tiny-GGUF:Q4_K_M, context 8192',
        fetchLabel: 'download tiny-Q4_K_M.gguf (several minutes)' },
      modelfile: (run) => `FROM ${run.models}/tiny-Q4_K_M.gguf\nPARAMETER num_ctx 8192\nPARAMETER temperature 0.7\nPARAMETER top_p 0.9\n`,
      end: async (run) => {
        const chat = await fetch(`${run.tunnel}/v1/chat/completions`, {
          method: 'POST', headers: { Authorization: `Bearer ${KEY}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ model: 'research', messages: [{ role: 'user', content: 'hi' }] }),
        });
        assert.equal(chat.status, 200);
        assert.equal((await chat.json()).choices[0].message.content, 'Ready.');
        const refused = await fetch(`${run.tunnel}/__shutdown`, { method: 'POST' });
        assert.equal(refused.status, 401);
        assert.ok(isAlive(run.child.pid), 'a stop without the key is refused');
        const stop = await fetch(`${run.tunnel}/__shutdown`, { method: 'POST', headers: { Authorization: `Bearer ${KEY}` } });
        assert.equal(stop.status, 200);
      },
    },
    {
      name: 'idle', reason: 'idle for 3 min', values: { idle_minutes: 3, context_tokens: 16384 },
      gpus: 'Tesla T4,15360;Tesla T4,15360', env: { STANDIN_APT_EXIT: '100' },
      choice: { gpuLine: '2 GPU(s), 30 GB VRAM (Tesla T4)', modelLine: 'hf.co/acme/tiny-GGUF:Q8_0, context 16384',
        fetchLabel: 'pull Q8_0 (a few minutes)', aptWarn: 'LOG: WARN apt zstd (exit 100): E: Unable to locate package zstd | ' },
      modelfile: () => 'FROM hf.co/acme/tiny-GGUF:Q8_0\nPARAMETER num_ctx 16384\nPARAMETER temperature 0.7\nPARAMETER top_p 0.9\n',
      end: async () => {},
    },
    {
      name: 'ollama-exit', reason: 'ollama exited',
      choice: { gpuLine: '1 GPU(s), 15 GB VRAM (Tesla T4)', modelLine: 'hf.co/acme/tiny-GGUF:Q4_K_M, context 8192',
        fetchLabel: 'download tiny-Q4_K_M.gguf (several minutes)' },
      end: async (run) => process.kill(serverPid(run), 'SIGKILL'),
    },
    {
      name: 'proxy-exit', reason: 'proxy exited',
      choice: { gpuLine: '1 GPU(s), 15 GB VRAM (Tesla T4)', modelLine: 'hf.co/acme/tiny-GGUF:Q4_K_M, context 8192',
        fetchLabel: 'download tiny-Q4_K_M.gguf (several minutes)' },
      end: async (run) => process.kill(proxyPid(run), 'SIGKILL'),
    },
  ];

  describe('installs, verifies, starts, self-tests, announces and ends', { concurrency: true }, () => {
    for (const c of endings) {
      it(`ends by "${c.reason}"`, async () => {
        const run = await runScript(c.name, { values: c.values, env: c.env, gpus: c.gpus });
        const address = await started(run);
        assert.equal(address, `${ADDRESS} ${signature(run.topic)}`, 'the address with its HMAC signature');
        await c.end(run);
        const { code, messages } = await run.ended();
        assert.equal(code, 0);
        assertMessages(messages, [...startMessages(c.choice), address, `LOG: SHUTDOWN ${c.reason}`]);

        const events = run.events();
        const serve = events.find((e) => e.event === 'serve');
        assert.deepEqual(serve.env, {
          OLLAMA_HOST: `127.0.0.1:${run.ollamaPort}`, OLLAMA_KEEP_ALIVE: '-1', OLLAMA_FLASH_ATTENTION: '1',
          OLLAMA_KV_CACHE_TYPE: 'q8_0', OLLAMA_NUM_PARALLEL: '1', OLLAMA_SCHED_SPREAD: '1',
        });
        assert.equal(events.find((e) => e.event === 'apt-get').args, 'install -y -q zstd');
        const tunnel = events.find((e) => e.event === 'tunnel');
        assert.deepEqual(tunnel.args.slice(0, 3), ['tunnel', '--no-autoupdate', '--url']);
        assert.match(tunnel.args[3], /^http:\/\/127\.0\.0\.1:\d+$/);
        const create = events.find((e) => e.event === 'create');
        if (c.modelfile) assert.equal(create.modelfile, c.modelfile(run));
        const downloaded = c.choice.fetchLabel.startsWith('download');
        assert.equal(create.source_exists, downloaded, 'a downloaded file is there when the model is made from it');
        assert.deepEqual(readdirSync(run.models), [], 'the downloaded file is deleted after the import');
        if (!downloaded) assert.equal(events.find((e) => e.event === 'pull').ref, 'hf.co/acme/tiny-GGUF:Q8_0');
        const warmUp = events.find((e) => e.event === 'chat').body;
        assert.deepEqual(warmUp, { model: 'research', max_tokens: 40, messages: [{ role: 'user', content: 'Say ready.' }] });
      });
    }
  });

  it('sends the model hub token with the model file download', () => {
    const hub = released.filter((r) => r.path.includes('/resolve/main/'));
    assert.ok(hub.length > 0);
    for (const r of hub) assert.equal(r.authorization, `Bearer ${HF_TOKEN}`);
    assert.ok(released.filter((r) => !r.path.includes('/resolve/main/')).every((r) => r.authorization === undefined));
  });

  // Ends the session without the address, exit status 0.
  const withheld = [
    {
      name: 'leaky-tunnel', reason: 'self-test failed',
      // A tunnel that goes round the proxy lets a caller without the key through.
      env: ({ ollamaPort }) => ({ STANDIN_TUNNEL_TARGET: `http://127.0.0.1:${ollamaPort}` }),
      last: ['LOG: auth self-test unauth=200 authed=200',
        'LOG: ABORT - tunnel not confirmed protected/working (unauth=200 authed=200); URL withheld'],
    },
    {
      name: 'max-runtime', reason: 'max runtime 20 min', values: { max_minutes: 20 },
      // The model import hangs; the limit still ends the session.
      env: { STANDIN_CREATE: 'hang' },
      last: ["LOG: create model 'research' ..."],
    },
  ];
  // Fails its step (exit status 1); `reached`: how far it got before, with
  // "nothing" no archive unpacked, no tunnel client kept and no server started.
  const failures = [
    { name: 'wrong-ollama-pin', values: { ollama_sha256: sha256('another archive') },
      last: /^LOG: FAILED install ollama \(exit 1\): .*ollama\.tgz\.part: FAILED/, reached: 'nothing' },
    { name: 'no-ollama-pin', values: { ollama_sha256: '' },
      last: /^LOG: FAILED install ollama \(exit 1\): no checksum is pinned for http:\/\/127\.0\.0\.1:\d+\/ollama\/v0\.12\.6\/ollama-linux-amd64\.tgz \| $/,
      reached: 'nothing' },
    { name: 'wrong-tunnel-pin', values: { cloudflared_sha256: sha256('another client') },
      last: /^LOG: FAILED download cloudflared \(exit 1\): .*cloudflared\.part: FAILED/, reached: 'unpacked' },
    { name: 'no-gpu', gpus: '', last: /^LOG: FAILED no GPU visible$/, reached: 'nothing' },
    { name: 'warm-up', env: { STANDIN_CHAT: 'fail' }, last: /^LOG: FAILED warm-up: HTTP Error 500/, reached: 'served' },
  ];

  describe('withholds the address or fails its step', { concurrency: true }, () => {
    for (const c of withheld) {
      it(`ends by "${c.reason}" without the address`, async () => {
        const run = await runScript(c.name, { values: c.values, env: c.env });
        runs.push(run);
        const { code, messages } = await run.ended();
        assert.equal(code, 0);
        assert.ok(!messages.some((m) => m.includes('trycloudflare.com')), 'the address is never sent');
        assert.deepEqual(messages.slice(-1 - c.last.length), [...c.last, `LOG: SHUTDOWN ${c.reason}`]);
      });
    }
    for (const c of failures) {
      it(`fails: ${c.name}`, async () => {
        const run = await runScript(c.name, { values: c.values, env: c.env, gpus: c.gpus });
        runs.push(run);
        const { code, messages } = await run.ended();
        assert.equal(code, 1);
        assert.match(messages.at(-1), c.last);
        assert.equal(existsSync(join(run.install, 'bin', 'ollama')), c.reached !== 'nothing', 'the archive unpacked');
        assert.equal(existsSync(join(run.work, 'cloudflared')), c.reached === 'served', 'the tunnel client kept');
        assert.equal(run.events().some((e) => e.event === 'serve'), c.reached === 'served', 'the model server started');
      });
    }
  });
});
