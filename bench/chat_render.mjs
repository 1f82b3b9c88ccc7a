// Drawing a stored 200-message conversation: the app's chat thread, opened
// from the sidebar against the fake backend, beside a bare page that draws
// the same messages with react-markdown, remark-gfm and the app's own code
// card, in the bare WebKitGTK program. Both fetch the messages over loopback
// HTTP and are launched afresh for each round, alternating.
//
//   node bench/chat_render.mjs --build DIR [--parts render,typing]
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, isAlive, stopPids, pollUntil, killStarted } from './lib/proc.mjs';
import { BENCH_USER, buildBarePage, launcher, median, serveJson, SETTLED } from './lib/apps.mjs';
import { conversation, LAST_MARKER, MESSAGE_COUNT } from './chat_render/conversation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(repo, 'build'));
const ROUNDS = 5;
const parts = new Set((argv.includes('--parts') ? argv[argv.indexOf('--parts') + 1] : 'render,typing').split(','));
const BACKEND_PORT = 47900; // the e2e build's backend

const OURS = join(build, 'trovik-desktop-e2e');
const BARE = join(build, 'bench/trovik-bench-bare');
const FAKE_BACKEND = join(build, 'fakes/fake-backend');
for (const f of [OURS, BARE, FAKE_BACKEND]) if (!existsSync(f)) throw new Error(`missing ${f}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-chat-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const { launch } = launcher(root, logDir);
const USER = BENCH_USER;
const messages = conversation();
const LONG_COUNT = 500;
const longMessages = conversation(LONG_COUNT);
const TYPED_KEYS = 200;

// ---- the two subjects --------------------------------------------------------

function chatBarePage(fullStyleSheet) {
  const out = join(root, fullStyleSheet ? 'bare-full-dist' : 'bare-dist');
  return buildBarePage(join(here, 'chat_render'), out, fullStyleSheet ? { TROVIK_BENCH_BARE_FULL_CSS: '1' } : {});
}

async function startFakeBackend() {
  // Another program's fake on the fixed port would answer in place of ours.
  if (await fetch(`http://127.0.0.1:${BACKEND_PORT}/`).then(() => true, () => false))
    throw new Error(`port ${BACKEND_PORT} is taken by another program; bench/run.sh runs this bench on a loopback of its own`);
  const script = join(root, 'backend.json');
  const conv = { id: 'c-bench', title: 'Bench conversation', app: 'zuvavez', kind: 'chat', created_at: '2026-12-28T10:00:00Z', updated_at: '2026-12-28T10:05:00Z', message_count: MESSAGE_COUNT };
  const long = { ...conv, id: 'c-long', title: 'Long conversation', message_count: LONG_COUNT };
  writeFileSync(
    script,
    JSON.stringify([
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
      { method: 'GET', path: '/api/history/conversations/c-bench/messages*', status: 200, body: { messages }, times: 0 },
      { method: 'GET', path: '/api/history/conversations/c-long/messages*', status: 200, body: { messages: longMessages }, times: 0 },
      { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [conv, long] }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]),
  );
  const child = start(FAKE_BACKEND, ['--port', String(BACKEND_PORT), '--script', script], { env: process.env, logDir, name: 'fake-backend' });
  await pollUntil(async () => (await fetch(`http://127.0.0.1:${BACKEND_PORT}/__fake/requests`)).ok, { what: 'the fake backend' });
  return child;
}

// Runs in the page: starts the drawing (`how` is "sidebar" or a URL for the
// bare page), then stamps the frame after the thread holds the last message,
// the frame after every code card has its viewer, and, in the app, the frame
// after every diagram is drawn.
const MEASURE = `
const [how, marker] = arguments;
const done = arguments[arguments.length - 1];
const thread = () => document.querySelector('[data-testid="thread"]');
const afterPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const until = (test) => new Promise((r) => {
  const check = () => (test() ? r() : requestAnimationFrame(check));
  check();
});
(async () => {
  const t0 = performance.now();
  if (how.startsWith('sidebar')) {
    const title = how.split(':')[1] || 'Bench conversation';
    const row = [...document.querySelectorAll('[data-testid="thread-row"]')].find((r) => r.innerText.includes(title));
    row.click();
  } else {
    await window.__drawConversation(how);
  }
  await new Promise((r) => {
    const seen = () => thread()?.textContent.includes(marker);
    if (seen()) return r();
    const o = new MutationObserver(() => seen() && (o.disconnect(), r()));
    o.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await afterPaint();
  const first = performance.now() - t0;
  const drawnAtFirst = thread().querySelectorAll('svg[id^="mermaid"], svg[aria-roledescription]').length;
  const mermaidFetched = performance.getEntriesByType('resource').some((e) => /mermaid/i.test(e.name) && e.startTime < t0 + first);
  const cards = () => [...thread().querySelectorAll('[data-language]:not(.cm-content)')];
  await until(() => cards().every((c) => c.querySelector('.cm-editor')));
  await afterPaint();
  const viewers = performance.now() - t0;
  let drawn = null;
  let failedDiagrams = 0;
  if (how.startsWith('sidebar')) {
    // A diagram that cannot be drawn shows its source instead: done too.
    await until(() => !thread().textContent.includes('Drawing diagram'));
    await afterPaint();
    drawn = performance.now() - t0;
    failedDiagrams = thread().textContent.split("Diagram couldn't be drawn").length - 1;
  }
  done({ first, viewers, drawn, drawnAtFirst, mermaidFetched, failedDiagrams, cards: cards().length, nodes: thread().querySelectorAll('*').length });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

// Runs in the page: types into the composer, one input event a key as a
// keyboard gives, each followed by the style and layout the browser does
// before it paints, and answers the mean time of a key.
const TYPE = `
const [keys] = arguments;
const done = arguments[arguments.length - 1];
const area = document.querySelector('textarea');
const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
area.focus();
const words = 'the quick brown fox jumps over the lazy dog ';
const t0 = performance.now();
for (let i = 0; i < keys; i++) {
  setValue.call(area, area.value + words[i % words.length]);
  area.dispatchEvent(new Event('input', { bubbles: true }));
  void document.documentElement.offsetHeight;
}
const perKey = (performance.now() - t0) / keys;
setValue.call(area, '');
area.dispatchEvent(new Event('input', { bubbles: true }));
done(perKey);`;

// Types in one chat once it has settled: a first burst, untimed, then the
// timed ones. The first keys of a launch run the composer's code before the
// engine has compiled it, and the first after a thread opened meet the
// collection of what the opening left; neither is the cost of a key beside
// the thread, and whichever chat came first would pay both. A burst now and
// then meets a collection of its own: the median of three is the chat's.
const TIMED_BURSTS = 3;
async function typeSettled(session) {
  await session.execAsync(SETTLED);
  const first = await session.execAsync(TYPE, [TYPED_KEYS]);
  const timed = [];
  for (let i = 0; i < TIMED_BURSTS; i++) timed.push(await session.execAsync(TYPE, [TYPED_KEYS]));
  return { first, timed: median(timed) };
}

// One launch: the long conversation and a new, empty chat, each typed in;
// the launches take turns at which goes first.
async function typingRound(longFirst) {
  const app = await launch(OURS, [], 'return !!document.querySelector(\'[data-testid="thread-row"]\')');
  const openLong = async () => {
    const opened = await app.session.execAsync(MEASURE, ['sidebar:Long conversation', LAST_MARKER]);
    if (opened.error) throw new Error(opened.error);
    return typeSettled(app.session);
  };
  const openEmpty = async () => {
    await app.session.exec('[...document.querySelectorAll(\'[role="button"]\')].find((e) => e.textContent.startsWith("New chat")).click()');
    return typeSettled(app.session);
  };
  try {
    const [a, b] = longFirst ? [await openLong(), await openEmpty()] : [await openEmpty(), await openLong()];
    const [long, empty] = longFirst ? [a, b] : [b, a];
    return { long: long.timed, empty: empty.timed, longFirstBurst: long.first, emptyFirstBurst: empty.first };
  } catch (e) {
    return { error: String(e) };
  } finally {
    await app.stop();
  }
}

async function oursRound() {
  const app = await launch(OURS, [], 'return !!document.querySelector(\'[data-testid="thread-row"]\')');
  try {
    return await app.session.execAsync(MEASURE, ['sidebar', LAST_MARKER]);
  } finally {
    await app.stop();
  }
}

async function bareRound(dist, messagesUrl) {
  const page = await launch(BARE, ['--dist', dist, '--windows', '1'], 'return typeof window.__drawConversation === "function"');
  try {
    return await page.session.execAsync(MEASURE, [messagesUrl, LAST_MARKER]);
  } finally {
    await page.stop();
  }
}

// Both chats of a launch share its engine, heap and machine, which vary more
// between launches than the two chats differ: each launch is one pair.
function printTyping(results) {
  const [long, empty] = ['long', 'empty'].map((k) => median(results.typing.map((r) => r[k])));
  const paired = median(results.typing.map((r) => r.long / r.empty));
  console.log(`typing in a long thread: ${LONG_COUNT} messages ${long.toFixed(2)} ms a key, empty chat ${empty.toFixed(2)} ms a key, ratio ${paired.toFixed(2)} (the median of the launches' own ratios; goal <= 1.20)`);
  console.log(`  the two medians' ratio: ${(long / empty).toFixed(2)}`);
  const each = (k) => results.typing.map((r) => r[k].toFixed(2)).join(' ');
  console.log(`  launches (ms a key, the long thread first in the 1st, 3rd and 5th): long ${each('long')}; empty ${each('empty')}`);
  console.log(`  untimed first bursts, the chat that went first compiling the composer: long ${each('longFirstBurst')}; empty ${each('emptyFirstBurst')}`);
}

function printRender(results) {
  const m = (kind, key) => median(results[kind].map((r) => r[key]));
  const line = (name, key) => {
    const [o, b] = [m('ours', key), m('bare', key)];
    console.log(`${name}: ours ${o.toFixed(0)} ms, bare ${b.toFixed(0)} ms, ratio ${(o / b).toFixed(2)} (goal <= 1.20)`);
  };
  line('chat, first paint of the thread', 'first');
  line('chat, every code card with its viewer', 'viewers');
  const full = m('bareFull', 'first');
  console.log(`  bare page with the app's whole style sheet: first paint ${full.toFixed(0)} ms (ours / it ${(m('ours', 'first') / full).toFixed(2)}; it / bare ${(full / m('bare', 'first')).toFixed(2)})`);
  const last = results.ours.at(-1);
  const failed = results.ours.reduce((n, r) => n + r.failedDiagrams, 0);
  console.log(`  ours: diagrams all drawn ${m('ours', 'drawn').toFixed(0)} ms${failed ? ` (${failed} could not be drawn)` : ''}; at first paint ${last.drawnAtFirst} drawn, diagram library fetched before it: ${results.ours.some((r) => r.mermaidFetched) ? 'yes' : 'no'}`);
  console.log(`  code cards: ours ${last.cards}, bare ${results.bare.at(-1).cards}; elements in the thread: ours ${last.nodes}, bare ${results.bare.at(-1).nodes}`);
  for (const key of ['first', 'viewers'])
    for (const k of ['ours', 'bare', 'bareFull']) console.log(`  ${k} ${key === 'first' ? 'first paint' : 'viewers'} per launch (ms): ${results[k].map((r) => r[key].toFixed(0)).join(' ')}`);
}

// ---- main --------------------------------------------------------------------

try {
  // The bare pages take a while to build and only the drawing rounds need them.
  const [dist, fullDist] = parts.has('render') ? [chatBarePage(false), chatBarePage(true)] : [];
  const server = await serveJson(messages);
  const backend = await startFakeBackend();
  const messagesUrl = `http://127.0.0.1:${server.address().port}/messages`;
  console.log(`chat thread, ${MESSAGE_COUNT} stored messages of mixed markdown (launch -> drawn; ${ROUNDS} fresh launches each, alternating)`);
  const results = { ours: [], bare: [], bareFull: [], typing: [] };
  try {
    for (let round = 0; parts.has('render') && round < ROUNDS; round++) {
      const subjects = [
        ['ours', oursRound],
        ['bare', () => bareRound(dist, messagesUrl)],
        ['bareFull', () => bareRound(fullDist, messagesUrl)],
      ];
      for (const [kind, run] of subjects) {
        const r = await run();
        if (r.error) throw new Error(`${kind}: ${r.error}`);
        results[kind].push(r);
      }
    }
    // Printed before the typing rounds, so a later failure keeps them.
    if (parts.has('render')) printRender(results);
    for (let round = 0; parts.has('typing') && round < ROUNDS; round++) {
      const r = await typingRound(round % 2 === 0);
      if (r.error) throw new Error(`typing: ${r.error}`);
      results.typing.push(r);
    }
    if (parts.has('typing')) printTyping(results);
  } finally {
    server.close();
    await stopPids([backend.pid].filter(isAlive));
  }
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
