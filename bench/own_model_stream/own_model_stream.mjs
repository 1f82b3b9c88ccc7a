// A streamed answer of the user's own model through the real app, beside curl
// reading the same stream from the same fake server (HTTPS on loopback) in
// the same run. After a 200 ms head delay the fake sends 2,000 content pieces
// 1 ms apart and logs when it got the request and when each piece went out.
// Ours: `research_chat` from the main page, each "research-delta" stamped by
// a listener there. Bare: curl without output buffering, each data line
// stamped by Node as it reads curl's output.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, median, quantile } from '../lib/apps.mjs';
import { start, stopPids, pollUntil } from '../lib/proc.mjs';

const fakes = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/fakes');
const KEY = 'cd'.repeat(32);
const PIECES = 2000;
const STREAM = [{ pause: 0.2 }, { pieces: { count: PIECES, every: 0.001 } }, { done: true }];
const ROUNDS = 6;

// Runs in the main page: one chat, every content piece of it stamped on arrival.
const CHAT_IN_PAGE = `
const [id, pieces, done] = arguments;
(async () => {
  const stamps = [];
  const texts = [];
  const unlisten = await window.__TROVIK__.event.listen('research-delta', (m) => {
    if (m.payload.id !== id || m.payload.kind !== 'content') return;
    stamps.push(Date.now());
    texts.push(m.payload.text);
  });
  try {
    await window.__TROVIK__.core.invoke('research_chat', { id, messages: [{ role: 'user', content: 'count' }] });
    // The answer may overtake the last batch of events.
    for (let waited = 0; stamps.length < pieces && waited < 5000; waited += 10) await new Promise((r) => setTimeout(r, 10));
    return { stamps, texts };
  } finally {
    unlisten();
  }
})().then(done, (e) => done({ error: String(e) }));`;

// curl reading the stream; each content piece stamped as Node reads it.
function curlChat(url) {
  const body = JSON.stringify({ model: 'research', messages: [{ role: 'user', content: 'count' }], stream: true });
  const child = spawn('curl', ['-sSN', '--cacert', join(fakes, 'tls/loopback-ca.pem'), '-H', `Authorization: Bearer ${KEY}`,
    '-H', 'Content-Type: application/json', '--data-binary', body, `${url}/v1/chat/completions`]);
  const stamps = [];
  const texts = [];
  let rest = '';
  let errors = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const now = Date.now();
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      if (!line.startsWith('data:') || line.includes('[DONE]')) continue;
      const content = JSON.parse(line.slice(5)).choices?.[0]?.delta?.content;
      if (content === undefined) continue;
      stamps.push(now);
      texts.push(content);
    }
  });
  child.stderr.on('data', (d) => { errors += d; });
  return new Promise((res, rej) => child.on('close', (code) => (code ? rej(new Error(`curl: ${errors}`)) : res({ stamps, texts }))));
}

// Time to first token from the fake's receipt of the request, and pieces per
// second at the reader and at the fake.
function measure(name, got, request) {
  const expected = Array.from({ length: PIECES }, (_, i) => `${i} `);
  if (got.texts.join('') !== expected.join('')) throw new Error(`${name}: ${got.texts.length} of ${PIECES} pieces, or out of order`);
  const sent = request.sent.map((s) => s * 1000);
  const span = (t) => (t.at(-1) - t[0]) / 1000;
  return {
    firstMs: got.stamps[0] - request.at * 1000,
    rate: (PIECES - 1) / span(got.stamps),
    sendRate: (PIECES - 1) / span(sent),
    lagsMs: got.stamps.map((t, i) => t - sent[i]),
  };
}

export async function ownModelStream({ Driven, figure, note, profile, logDir }) {
  const [port, controlPort] = [await freePort(), await freePort()];
  const control = `http://127.0.0.1:${controlPort}`;
  const url = `https://127.0.0.1:${port}`;
  const fake = start('python3', [join(fakes, 'model_server/fake_model_server.py'), '--port', String(port), '--control-port', String(controlPort)],
    { env: process.env, logDir, name: 'fake-model-server' });
  const post = (body) => fetch(control, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
  let d;
  try {
    await pollUntil(async () => (await fetch(control).catch(() => ({ ok: false }))).ok, { what: 'the fake model server' });
    const p = profile('ownmodel');
    const dir = join(p.env.XDG_CONFIG_HOME, 'trovik');
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    writeFileSync(join(dir, 'kaggle_model.json'), JSON.stringify({ kaggle_token: 'kt-bench', access_key: KEY, last_url: url }), { mode: 0o600 });
    d = await Driven.start('ours', { reuse: p });
    await d.session.switchTo(d.pages.get('main'));

    const readers = {
      ours: async (round) => {
        const r = await d.session.execAsync(CHAT_IN_PAGE, [`bench-${round}`, PIECES]);
        if (r.error) throw new Error(`research_chat: ${r.error}`);
        return r;
      },
      curl: () => curlChat(url),
    };
    const results = { ours: [], curl: [] };
    // A warm-up of each (connections, caches, the page's first listeners), then rounds alternating.
    for (let round = -1; round < ROUNDS; round++) {
      for (const kind of round % 2 ? ['ours', 'curl'] : ['curl', 'ours']) {
        await post({ key: KEY, chats: [{ stream: STREAM }] });
        const got = await readers[kind](round);
        const request = (await (await fetch(control)).json()).find((r) => r.path === '/v1/chat/completions');
        if (round >= 0) results[kind].push(measure(kind, got, request));
      }
    }
    const med = (kind, key) => median(results[kind].map((r) => r[key]));
    figure('own model stream, first token after the request', med('ours', 'firstMs'), med('curl', 'firstMs'), 'ms', 1, 'curl');
    note('goal <= 1.2 (the fake waits 200 ms before its first piece)');
    figure('own model stream, pieces per second reaching the reader', med('ours', 'rate'), med('ours', 'sendRate'), '/s', 0, 'sent by the fake');
    note(`goal >= 0.95; curl reads ${med('curl', 'rate').toFixed(0)}/s of the fake's ${med('curl', 'sendRate').toFixed(0)}/s (ratio ${median(results.curl.map((r) => r.rate / r.sendRate)).toFixed(2)})`);
    for (const kind of ['ours', 'curl']) {
      const fmt = (key, digits) => results[kind].map((r) => r[key].toFixed(digits)).join(' ');
      const lags = results[kind].flatMap((r) => r.lagsMs);
      const lag = (q) => quantile(lags, q).toFixed(1);
      note(`${kind} per round: first token ${fmt('firstMs', 0)} ms; pieces/s ${fmt('rate', 0)} (fake ${fmt('sendRate', 0)}); `
        + `a piece's arrival after its send (1 ms grain): median ${lag(0.5)}, p99 ${lag(0.99)}, max ${lag(1)} ms`);
    }
  } finally {
    await d?.stop();
    await stopPids([fake.pid]);
  }
}
