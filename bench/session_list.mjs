// A GUI-thread command while the saved calls are being listed: 300 saved
// meeting sessions of about 200 KB each; `session_list` is asked for again
// and again, and `stealth_get` (which touches no file) is timed meanwhile,
// beside the same command with nothing else in flight (goal <= 150 ms and
// <= 3x alone).
//
//   node bench/session_list.mjs --build DIR
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { killStarted } from './lib/proc.mjs';
import { launcher, median, quantile, SETTLED } from './lib/apps.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(here, '..', 'build'));
const SESSIONS = 300;
const ENTRIES = 1700; // about 200 KB a session
const SAMPLES = 40;
const OURS = join(build, 'trovik-desktop-e2e');
if (!existsSync(OURS)) throw new Error(`missing ${OURS}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-sessions-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);

function session(n) {
  const start = Date.UTC(2026, 10, 1, 9, 0) + n * 3_600_000;
  const transcript = [];
  for (let i = 0; i < ENTRIES; i++)
    transcript.push({ id: i + 1, speaker: i % 2 ? 'them' : 'me', text: `call ${n}, line ${i + 1}: the numbers for the quarter and the plan for ${i % 7} teams`, at_ms: start + i * 2000 });
  return { id: `s${start}`, title: `Call ${n}`, mode: 'meeting', started_ms: start, updated_ms: start + ENTRIES * 2000, ended: true, cards: [], transcript };
}

const withSessions = (dirs) => {
  const dir = join(dirs.config, 'trovik', 'sessions');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  for (let n = 0; n < SESSIONS; n++) {
    const s = session(n);
    writeFileSync(join(dir, `${s.id}.json`), JSON.stringify(s), { mode: 0o600 });
  }
};

// Runs in the page: times `stealth_get` SAMPLES times, with `session_list`
// kept in flight (asked again as each answer arrives) when `busy`.
const MEASURE = `
const [busy, samples] = arguments;
const done = arguments[arguments.length - 1];
const invoke = window.__TROVIK__.core.invoke;
(async () => {
  let listing = busy;
  let lists = 0;
  const keepListing = async () => {
    while (listing) {
      await invoke('session_list');
      lists++;
    }
  };
  const lister = keepListing();
  const times = [];
  for (let i = 0; i < samples; i++) {
    await new Promise((r) => setTimeout(r, 20));
    const t0 = performance.now();
    await invoke('stealth_get');
    times.push(performance.now() - t0);
  }
  listing = false;
  await lister;
  done({ times, lists });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

const { profile, launch } = launcher(root, logDir);
try {
  console.log(`stealth_get beside session_list, ${SESSIONS} saved calls of about 200 KB (${SAMPLES} calls each)`);
  const app = await launch(OURS, [], 'return !!window.__TROVIK__', 'its page', profile('ours', withSessions));
  try {
    await app.session.execAsync(SETTLED);
    const alone = await app.session.execAsync(MEASURE, [false, SAMPLES]);
    const busy = await app.session.execAsync(MEASURE, [true, SAMPLES]);
    for (const r of [alone, busy]) if (r.error) throw new Error(r.error);
    const [a, b] = [alone, busy].map((r) => median(r.times));
    const worst = quantile(busy.times, 1);
    console.log(
      `stealth_get with session_list in flight: median ${b.toFixed(1)} ms, worst ${worst.toFixed(1)} ms; alone ${a.toFixed(1)} ms; ratio ${(b / Math.max(a, 1)).toFixed(2)} (goal <= 150 ms and <= 3x alone; ${busy.lists} listings meanwhile)`,
    );
  } finally {
    await app.stop();
  }
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
