// A restored call of 3,000 transcript entries painted in the app's meeting
// view, and one new entry appended to it, beside a bare page that draws the
// same merged segments with React in the bare WebKitGTK program. Fresh
// launches for each round, alternating.
//
//   node bench/meeting_view.mjs --build DIR
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, isAlive, stopPids, pollUntil, killStarted } from './lib/proc.mjs';
import { buildBarePage, launcher, median, serveJson, BENCH_USER, SETTLED } from './lib/apps.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(here, '../build'));
const ROUNDS = 5;
const ENTRIES = 3000;
const BACKEND_PORT = 47900; // the e2e build's backend
const OURS = join(build, 'trovik-desktop-e2e');
const BARE = join(build, 'bench/trovik-bench-bare');
const FAKE_BACKEND = join(build, 'fakes/fake-backend');
for (const f of [OURS, BARE, FAKE_BACKEND]) if (!existsSync(f)) throw new Error(`missing ${f}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-meeting-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const LAST = 'the last line of the restored call';
const APPENDED = 'one more line just arrived';

// Turns of one to three lines, the sides taking turns; an interrupted call.
function session() {
  const start = Date.UTC(2026, 11, 28, 9, 0);
  const transcript = [];
  let at = start;
  for (let i = 0; i < ENTRIES; i++) {
    const turn = Math.floor(i / 3);
    at += i % 3 === 0 ? 5000 : 1500;
    const text = i === ENTRIES - 1 ? LAST : `line ${i + 1}: we went through the numbers for the quarter and the plan for ${turn % 7} teams`;
    transcript.push({ id: i + 1, speaker: turn % 2 ? 'them' : 'me', text, at_ms: at });
  }
  return { id: 's-bench', title: 'Call · Dec 28, 09:00', mode: 'meeting', started_ms: start, updated_ms: at, ended: false, cards: [], transcript };
}
const stored = session();

const { profile, launch } = launcher(root, logDir);
const withSession = (dirs) => {
  mkdirSync(join(dirs.config, 'trovik', 'sessions'), { recursive: true });
  writeFileSync(join(dirs.config, 'trovik', 'sessions', 's-bench.json'), JSON.stringify(stored));
};


async function startFakeBackend() {
  const script = join(root, 'backend.json');
  writeFileSync(
    script,
    JSON.stringify([
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: BENCH_USER }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]),
  );
  const child = start(FAKE_BACKEND, ['--port', String(BACKEND_PORT), '--script', script], { env: process.env, logDir, name: 'fake-backend' });
  await pollUntil(async () => (await fetch(`http://127.0.0.1:${BACKEND_PORT}/__fake/requests`)).ok, { what: 'the fake backend' });
  return child;
}

// Runs in the page: restores (a click on Restore, or the bare page's draw),
// stamps once the frame showing the last line is out, then appends one line
// and stamps once the frame showing it is out. The frame is out when the
// next one starts: the end of its own rendering step comes before its tiles
// are painted, and a slow paint would then be counted in the next step.
const MEASURE = `
const [how, last, appended] = arguments;
const done = arguments[arguments.length - 1];
const afterPaint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
// The last bubble of the list: looked at alone, so the check stays cheap on a long call.
const lastBubble = () => document.querySelector('.transcript-list, [data-testid="transcript"] > div')?.lastElementChild;
const shows = (text) => new Promise((r) => {
  const seen = () => lastBubble()?.textContent.includes(text);
  if (seen()) return r();
  const o = new MutationObserver(() => seen() && (o.disconnect(), r()));
  o.observe(document.body, { childList: true, subtree: true, characterData: true });
});
(async () => {
  let t0 = performance.now();
  if (how === 'app') [...document.querySelectorAll('button')].find((b) => b.textContent === 'Restore').click();
  else await window.__drawTranscript(how);
  await shows(last);
  const placed = performance.now() - t0;
  await afterPaint();
  const restore = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 500));
  t0 = performance.now();
  if (how === 'app') await window.__TROVIK__.core.invoke('meeting_add_entry', { speaker: 'them', text: appended });
  else window.__appendEntry({ id: ${ENTRIES + 1}, speaker: 'them', text: appended, at_ms: Date.now() });
  await shows(appended);
  await afterPaint();
  const append = performance.now() - t0;
  done({ restore, placed, append, bubbles: document.querySelectorAll('.segment, [data-testid="transcript"] > div > div').length });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

async function oursRound() {
  const openView = "const b = [...document.querySelectorAll('button, [role=button]')].find((x) => x.textContent.trim() === 'Nolari Navari'); if (b && !document.querySelector('.meeting-view')) b.click(); return !!document.querySelector('.meeting-interrupted');";
  const app = await launch(OURS, [], openView, 'the interrupted call', profile('ours', withSession));
  try {
    // The view shows the offer while the app is still starting; both pages are measured settled.
    await app.session.execAsync(SETTLED);
    return await app.session.execAsync(MEASURE, ['app', LAST, APPENDED]);
  } finally {
    await app.stop();
  }
}

async function bareRound(dist, url) {
  const page = await launch(BARE, ['--dist', dist, '--windows', '1'], 'return typeof window.__drawTranscript === "function"', 'its page');
  try {
    await page.session.execAsync(SETTLED);
    return await page.session.execAsync(MEASURE, [url, LAST, APPENDED]);
  } finally {
    await page.stop();
  }
}

try {
  const dist = buildBarePage(join(here, 'meeting_view'), join(root, 'bare-dist'));
  const server = await serveJson(stored);
  const backend = await startFakeBackend();
  const url = `http://127.0.0.1:${server.address().port}/session`;
  console.log(`meeting view, a restored call of ${ENTRIES} entries (${ROUNDS} fresh launches each, alternating)`);
  const results = { ours: [], bare: [] };
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const [kind, run] of [['ours', oursRound], ['bare', () => bareRound(dist, url)]]) {
        const r = await run();
        if (r.error) throw new Error(`${kind}: ${r.error}`);
        results[kind].push(r);
      }
    }
  } finally {
    server.close();
    await stopPids([backend.pid].filter(isAlive));
  }
  for (const [name, key] of [['restored call painted', 'restore'], ['one entry appended', 'append']]) {
    const [o, b] = ['ours', 'bare'].map((k) => median(results[k].map((r) => r[key])));
    console.log(`meeting, ${name}: ours ${o.toFixed(1)} ms, bare ${b.toFixed(1)} ms, ratio ${(o / b).toFixed(2)} (goal <= 1.50)`);
  }
  const part = (k, f) => median(results[k].map(f)).toFixed(0);
  console.log(`  restore, until the last line is in the page: ours ${part('ours', (r) => r.placed)} ms, bare ${part('bare', (r) => r.placed)} ms; from then until painted: ours ${part('ours', (r) => r.restore - r.placed)} ms, bare ${part('bare', (r) => r.restore - r.placed)} ms`);
  console.log(`  segments drawn: ours ${results.ours.at(-1).bubbles}, bare ${results.bare.at(-1).bubbles}`);
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
