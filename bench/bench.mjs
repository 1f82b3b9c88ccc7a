// The app against the bare WebKitGTK program (and, for memory, Chromium),
// measured in one run so the machine's noise hits both alike.
//
//   node bench/bench.mjs --build DIR [--only ipc,startup,memory,bots,workspace,bridge,ownmodel] [--explore]
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { mkdtempSync, mkdirSync, readFileSync, existsSync, openSync, readSync, closeSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve, dirname, extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, descendantsOf, pidsMentioning, isAlive, pssKb, distinctFileKb, exeOf, stopPids, pollUntil, sleep, killStarted } from './lib/proc.mjs';
import { WebDriverSession } from './lib/webdriver.mjs';
import { freePort, freshProfile } from './lib/apps.mjs';
import { botBuilds } from './bots.mjs';
import { workspaceServices } from './workspace/workspace.mjs';
import { bridgeFigures } from './bridge/bridge.mjs';
import { ownModelStream } from './own_model_stream/own_model_stream.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const build = resolve(opt('--build', join(repo, 'build')));
const only = new Set((opt('--only', 'ipc,startup,memory,bots,workspace,bridge,ownmodel') || '').split(','));
const explore = argv.includes('--explore');
const dist = resolve(opt('--dist', join(repo, 'frontend/dist')));

const OURS = join(build, 'trovik-desktop-e2e');
const BARE = join(build, 'bench/trovik-bench-bare');
const PRELOAD_LIB = join(build, 'bench/libtrovik-bench-preload.so');
const LAUNCH = join(here, 'launch.sh');
for (const f of [OURS, BARE, PRELOAD_LIB]) if (!existsSync(f)) throw new Error(`missing ${f}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const runtimeDir = join(root, 'runtime');
mkdirSync(runtimeDir, { mode: 0o700 });
let folderCount = 0;

// A fresh profile: every program gets its own XDG folders.
function profile(name) {
  const { base, env } = freshProfile(root, runtimeDir, `${name}-${folderCount++}`);
  return { base, env };
}

// ---- statistics ------------------------------------------------------------

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  if (!s.length) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return s[lo] + (s[hi] - s[lo]) * (pos - lo);
}
const median = (v) => quantile(v, 0.5);

const rows = [];
function figure(name, ours, base, unit, digits = 1, baseName = 'bare') {
  const f = (x) => `${x.toFixed(digits)} ${unit}`;
  const line = `${name}: ours ${f(ours)}, ${baseName} ${f(base)}, ratio ${(ours / base).toFixed(2)}`;
  rows.push(line);
  console.log(line);
}
const note = (line) => console.log(`  ${line}`);

// ---- programs ----------------------------------------------------------------

// A WebKit program in automation mode, through WebKitWebDriver, started by
// launch.sh so its exec time is known and the bench library can be preloaded.
class Driven {
  static async start(kind, { extraArgs = [], stamps = false, env: extraEnv = {}, reuse } = {}) {
    const p = reuse || profile(kind);
    const env = { ...p.env, ...extraEnv, TROVIK_BENCH_EXEC_STAMP: join(p.base, 'exec-stamp') };
    if (stamps) env.TROVIK_BENCH_STAMPS = join(p.base, 'stamps');
    if (stamps || env.TROVIK_BENCH_HW_ACCEL) env.TROVIK_BENCH_PRELOAD = PRELOAD_LIB;
    const port = await freePort();
    const driver = start('WebKitWebDriver', [`--port=${port}`], { env, logDir, name: `webdriver-${kind}` });
    const url = `http://127.0.0.1:${port}`;
    await pollUntil(async () => (await fetch(`${url}/status`)).ok, { what: 'WebKitWebDriver' });
    const program = kind === 'ours' ? [OURS] : [BARE, '--dist', dist];
    let session;
    try {
      session = await WebDriverSession.create(url, {
        'webkitgtk:browserOptions': { binary: LAUNCH, args: [...program, ...extraArgs, '--automation'] },
      });
      const d = new Driven(kind, p, env, driver, session);
      await d.findPages();
      return d;
    } catch (e) {
      const tree = descendantsOf(driver.pid);
      await session?.quit();
      await stopPids([...tree, driver.pid].filter(isAlive));
      throw new Error(`${kind} did not start under WebKitWebDriver (logs in ${logDir}; TROVIK_BENCH_KEEP=1 keeps them): ${e.message}`);
    }
  }

  constructor(kind, p, env, driver, session) {
    Object.assign(this, { kind, profile: p, env, driver, session });
  }

  // Every window's page loaded: label -> handle.
  async findPages() {
    this.pages = await pollUntil(
      async () => {
        const found = new Map();
        for (const h of await this.session.handles()) {
          await this.session.switchTo(h);
          const label = await this.session.exec(
            'return document.readyState === "complete" && window.__TROVIK__ ? window.__TROVIK__.window.getCurrentWindow().label : null',
          );
          if (label) found.set(label, h);
        }
        return found.size === 5 ? found : false;
      },
      { timeout: 30000, interval: 20, what: `the five pages of ${this.kind}` },
    );
    await this.session.switchTo(this.pages.get('main'));
  }

  execStampMs() {
    return Number(readFileSync(this.env.TROVIK_BENCH_EXEC_STAMP, 'utf8').trim()) * 1000;
  }

  // [reply stamps, read stamps] since the program started, in ns.
  stamps() {
    const fd = openSync(this.env.TROVIK_BENCH_STAMPS, 'r');
    const SLOTS = 1 << 18;
    const head = Buffer.alloc(16);
    readSync(fd, head, 0, 16, 0);
    const counts = [Number(head.readBigUInt64LE(0)), Number(head.readBigUInt64LE(8))];
    const out = counts.map((n, which) => {
      const buf = Buffer.alloc(n * 8);
      readSync(fd, buf, 0, buf.length, 16 + which * SLOTS * 8);
      return Array.from({ length: n }, (_, i) => Number(buf.readBigUInt64LE(i * 8)));
    });
    closeSync(fd);
    return out;
  }

  async stop() {
    const tree = descendantsOf(this.driver.pid);
    await this.session.quit();
    await stopPids([...tree, this.driver.pid].filter(isAlive));
  }
}


// ---- IPC round trip ------------------------------------------------------------

// Runs in the page: `count` sequential calls; per-call means of batches of 10,
// timed with performance.now() (1 ms grain in WebKit, hence the batches).
const CALLS = `
const [count, size, command] = arguments;
const done = arguments[arguments.length - 1];
const invoke = window.__TROVIK__.core.invoke;
const args = size ? { text: 'x'.repeat(size) } : undefined;
(async () => {
  const batches = [];
  let first;
  let t0 = performance.now();
  for (let i = 0; i < count; i++) {
    const r = await invoke(command, args);
    if (i === 0) first = r;
    if ((i + 1) % 10 === 0) {
      const t = performance.now();
      batches.push((t - t0) / 10);
      t0 = t;
    }
  }
  done({ first, batches });
})().catch((e) => done({ error: String(e) }));`;

// Runs in the page: counts its animation frames for two seconds, then holds
// every later one. The bare program answers the page's own calls with null,
// so its welcome page animates at another rate than ours; with both held the
// calls are timed against the same still page.
const FRAMES_THEN_HOLD = `
const done = arguments[arguments.length - 1];
const raf = window.requestAnimationFrame.bind(window);
let frames = 0, last = -1;
window.requestAnimationFrame = (cb) => raf((t) => {
  if (t !== last) frames++;
  last = t;
  cb(t);
});
setTimeout(() => {
  window.requestAnimationFrame = () => 0;
  done(frames / 2);
}, 2000);`;

// Replies beyond the bench's own calls: the pages' own calls, between ours.
const extraReplies = {};

async function callPhase(d, count, size, side = d.kind, command = VERSION) {
  const before = d.stamps();
  const r = await d.session.execAsync(CALLS, [count, size, command]);
  if (r.error) throw new Error(`${d.kind}: ${r.error}`);
  const after = d.stamps();
  const replies = after[0].slice(before[0].length);
  const reads = after[1].slice(before[1].length);
  if (!replies.length) throw new Error(`${d.kind}: no reply was stamped; was the preload library loaded?`);
  if (replies.length !== count) extraReplies[side] = (extraReplies[side] || 0) + replies.length - count;
  const gaps = [];
  for (let i = 1; i < replies.length; i++) gaps.push((replies[i] - replies[i - 1]) / 1e6);
  // Reading a message to answering it, the native side's own share: each
  // reply against the last read before it (the handlers answer at once).
  const native = [];
  for (let i = 0, j = -1; i < replies.length; i++) {
    while (j + 1 < reads.length && reads[j + 1] <= replies[i]) j++;
    if (j >= 0) native.push((replies[i] - reads[j]) / 1e6);
  }
  return { first: r.first, gaps, native, batches: r.batches };
}

// The bare program serves frontend/dist as it is now; the app serves what it
// embedded when it was built. Different pages would make every figure moot.
async function checkSameContent(d) {
  const script = 'const done = arguments[0]; fetch(location.href).then((r) => r.text()).then(done, (e) => done("error: " + e));';
  const served = await d.session.execAsync(script);
  const onDisk = readFileSync(join(dist, 'index.html'), 'utf8');
  if (served !== onDisk) {
    note('WARNING: the app embeds another build of the pages than frontend/dist holds: rebuild (make build) so both programs show the same pages');
  }
}

// The third side is the floor of the app's own transport: the bare program
// with the app's page script, its JSON reader and its reply path. The
// version call is answered by the app's framework plugin, before the
// dispatcher; the dispatched call is a real command of the GUI thread with a
// record answer, which the floor answers with the text the app answered it,
// so only the dispatcher stands between the two.
const VERSION = 'plugin:app|version';
const DISPATCHED = 'meeting_status';
const IPC_SIDES = { ours: ['ours', () => []], bare: ['bare', () => []], 'bare, app transport': ['bare', () => ['--app-transport', '--answer', `${DISPATCHED}=${dispatchedAnswer()}`]] };

// The dispatched command's answer as the app gave it, kept for the floor.
let answerFile = null;
function dispatchedAnswer() {
  if (!answerFile) throw new Error(`the app's answer to ${DISPATCHED} is needed before the floor that gives it starts`);
  return answerFile;
}
async function keepAnswer(d) {
  const r = await d.session.execAsync(`const done = arguments[arguments.length - 1]; window.__TROVIK__.core.invoke(${JSON.stringify(DISPATCHED)}).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);
  if (r.err) throw new Error(`${DISPATCHED}: ${r.err}`);
  answerFile = join(root, 'dispatched-answer.json');
  writeFileSync(answerFile, JSON.stringify(r.ok));
}

async function ipc() {
  console.log('IPC round trip (time between successive replies, stamped in the program; 4 launches each, in turn; both pages still)');
  const names = Object.keys(IPC_SIDES);
  const pooled = Object.fromEntries(names.map((n) => [n, { small: {}, big: {} }]));
  const perLaunch = {};
  const fps = {};
  // Round 0 starts with ours, whose answer to the dispatched call the floor gives.
  for (let round = 0; round < 4; round++) {
    for (const name of [...names.slice(round % 3), ...names.slice(0, round % 3)]) {
      const [kind, extraArgs] = IPC_SIDES[name];
      const d = await Driven.start(kind, { stamps: true, extraArgs: extraArgs() });
      try {
        if (round === 0 && kind === 'ours') {
          await checkSameContent(d);
          await keepAnswer(d);
        }
        (fps[name] ||= []).push(await d.session.execAsync(FRAMES_THEN_HOLD));
        await callPhase(d, 300, 0, name); // warm-up: JIT, caches
        const small = await callPhase(d, 2000, 0, name);
        await callPhase(d, 20, 1 << 20, name);
        const big = await callPhase(d, 200, 1 << 20, name);
        const phases = { small, big };
        // The plain bare program answers every other command with null.
        if (name !== 'bare') {
          await callPhase(d, 300, 0, name, DISPATCHED);
          phases.dispatched = await callPhase(d, 2000, 0, name, DISPATCHED);
        }
        if (round === 0) note(`${name}: version call answered ${JSON.stringify(small.first)}, 1 MB call answered ${JSON.stringify(big.first)}${phases.dispatched ? `, ${DISPATCHED} answered ${JSON.stringify(phases.dispatched.first)}` : ''}`);
        (perLaunch[name] ||= []).push(median(small.gaps) * 1000);
        for (const [k, v] of Object.entries(phases)) {
          for (const f of ['gaps', 'native', 'batches']) ((pooled[name][k] ||= {})[f] ||= []).push(...v[f]);
        }
      } finally {
        await d.stop();
      }
    }
  }
  const each = (f) => names.map((n) => `${n} ${f(n)}`).join('; ');
  note(`frames a second the page painted before its animation was held: ${each((n) => fps[n].join(' '))}`);
  for (const [side, n] of Object.entries(extraReplies)) note(`${side}: ${n} replies to the pages' own calls fell inside the timed phases`);
  const o = pooled.ours;
  const b = pooled.bare;
  const a = pooled['bare, app transport'];
  figure('ipc small call, median', median(o.small.gaps) * 1000, median(b.small.gaps) * 1000, 'µs', 0);
  figure('ipc small call, p99', quantile(o.small.gaps, 0.99) * 1000, quantile(b.small.gaps, 0.99) * 1000, 'µs', 0);
  figure('ipc small call, p99, beside the app\'s own transport', quantile(o.small.gaps, 0.99) * 1000, quantile(a.small.gaps, 0.99) * 1000, 'µs', 0, 'bare with it');
  figure('ipc 1 MB argument, median', median(o.big.gaps), median(b.big.gaps), 'ms', 2);
  figure('ipc 1 MB argument, median, beside the app\'s own transport', median(o.big.gaps), median(a.big.gaps), 'ms', 2, 'bare with it');
  figure(`ipc dispatched call (${DISPATCHED}), median, beside the app's own transport`, median(o.dispatched.gaps) * 1000, median(a.dispatched.gaps) * 1000, 'µs', 0, 'bare with it');
  figure(`ipc dispatched call (${DISPATCHED}), p99, beside the app's own transport`, quantile(o.dispatched.gaps, 0.99) * 1000, quantile(a.dispatched.gaps, 0.99) * 1000, 'µs', 0, 'bare with it');
  note(`dispatched call, native share (message read -> reply sent): median ours ${fmtUs(median(o.dispatched.native))}, bare with the app's transport ${fmtUs(median(a.dispatched.native))}; p99 ours ${fmtUs(quantile(o.dispatched.native, 0.99))}, bare with it ${fmtUs(quantile(a.dispatched.native, 0.99))}`);
  note(`small call median per launch (µs): ${each((n) => perLaunch[n].map((x) => x.toFixed(0)).join(' '))}`);
  note(`in-page check (per-call mean of batches of 10, performance.now()): small median ${each((n) => fmtUs(median(pooled[n].small.batches)))}; p99 ${each((n) => fmtUs(quantile(pooled[n].small.batches, 0.99)))}; 1 MB median ${each((n) => `${median(pooled[n].big.batches).toFixed(2)} ms`)}`);
  note(`native share (message read -> reply sent), median: small ${each((n) => fmtUs(median(pooled[n].small.native)))}; 1 MB ${each((n) => `${median(pooled[n].big.native).toFixed(2)} ms`)}`);
  // Whether the slow calls wait in the native side or before their message is read.
  note(`native share, p99: small ${each((n) => fmtUs(quantile(pooled[n].small.native, 0.99)))}; 1 MB ${each((n) => `${quantile(pooled[n].big.native, 0.99).toFixed(2)} ms`)}`);
}
const fmtUs = (ms) => `${(ms * 1000).toFixed(0)} µs`;

// ---- start-up ----------------------------------------------------------------

const NAV = `
const n = performance.getEntriesByType('navigation')[0];
const at = (t) => performance.timeOrigin + t;
return { start: at(0), responseEnd: at(n.responseEnd), interactive: at(n.domInteractive), dcl: at(n.domContentLoadedEventStart), load: at(n.loadEventEnd) };`;

async function startup() {
  const runs = 8; // the first of each is a warm-up, which also makes the profile
  console.log(`start-up (exec -> main page's DOMContentLoaded, by when its module script has run; ${runs - 1} launches each after a warm-up, alternating)`);
  const subjects = { ours: ['ours', {}], bare: ['bare', {}] };
  if (explore) {
    Object.assign(subjects, {
      'ours, WEBKIT_DISABLE_COMPOSITING_MODE=1': ['ours', { env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } }],
      'ours, hardware acceleration never (set by preload)': ['ours', { env: { TROVIK_BENCH_HW_ACCEL: 'never' } }],
      'bare, hardware acceleration never': ['bare', { extraArgs: ['--hw-accel', 'never'] }],
    });
  }
  const names = Object.keys(subjects);
  const t = Object.fromEntries(names.map((k) => [k, []]));
  const parts = Object.fromEntries(names.map((k) => [k, []]));
  const profiles = {};
  for (let i = 0; i < runs; i++) {
    for (const k of i % 2 ? [...names].reverse() : names) {
      const [kind, options] = subjects[k];
      profiles[k] ||= profile(kind);
      const d = await Driven.start(kind, { ...options, reuse: profiles[k] });
      try {
        const exec = d.execStampMs();
        const nav = await d.session.exec(NAV);
        if (i > 0) {
          t[k].push(nav.dcl - exec);
          parts[k].push({ nav: nav.start - exec, dcl: nav.dcl - nav.start });
        }
      } finally {
        await d.stop();
      }
    }
  }
  figure('start-up to first page script', median(t.ours), median(t.bare), 'ms', 0);
  const m = (k, part) => median(parts[k].map((p) => p[part])).toFixed(0);
  for (const k of names) {
    note(`${k}: median ${median(t[k]).toFixed(0)} ms (exec -> navigation start ${m(k, 'nav')}, navigation start -> DOMContentLoaded ${m(k, 'dcl')}); launches ${t[k].map((x) => x.toFixed(0)).join(' ')}`);
  }
}

// ---- memory ------------------------------------------------------------------

// PSS over a process tree once its anonymous memory has settled (four
// samples 500 ms apart within 1%, at least `min` ms after the start).
// Programs outside the tree that map the same files (other WebKit users of
// libLLVM and libwebkit2gtk on a shared machine) lower the PSS file part at
// random, by half at times, so file pages are counted once each over the
// tree instead: the PSS the tree would have alone.
async function settledPss(pidsNow, { min = 4000, max = 20000 } = {}) {
  const t0 = Date.now();
  const samples = [];
  const take = () => {
    const pids = pidsNow();
    const s = { pss: 0, anon: 0, shmem: 0, pids, byName: {} };
    for (const pid of pids) {
      const m = pssKb(pid);
      const name = exeOf(pid);
      s.byName[name] = (s.byName[name] || 0) + m.anon + m.shmem;
      s.pss += m.pss;
      s.anon += m.anon;
      s.shmem += m.shmem;
    }
    return s;
  };
  for (;;) {
    await sleep(500);
    samples.push(take());
    const last = samples.slice(-4).map((s) => s.anon + s.shmem);
    const stable = last.length === 4 && Math.max(...last) <= Math.min(...last) * 1.01;
    if ((Date.now() - t0 >= min && stable) || Date.now() - t0 >= max) break;
  }
  const tail = samples.slice(-4);
  const mb = (kb) => kb / 1024;
  const anon = mb(median(tail.map((s) => s.anon)));
  const shmem = mb(median(tail.map((s) => s.shmem)));
  const file = mb(distinctFileKb(tail.at(-1).pids));
  const pss = mb(median(tail.map((s) => s.pss)));
  return { mb: anon + shmem + file, anon, shmem, file, pss, processes: tail.at(-1).pids.length, byName: tail.at(-1).byName, waited: Date.now() - t0 };
}

async function webkitMemory(name, command, args, extraEnv = {}) {
  const p = profile(name);
  const env = { ...p.env, ...extraEnv };
  if (env.TROVIK_BENCH_HW_ACCEL) {
    env.TROVIK_BENCH_PRELOAD = PRELOAD_LIB;
    [command, args] = [LAUNCH, [command, ...args]];
  }
  const child = start(command, args, { env, logDir, name });
  try {
    return await settledPss(() => {
      if (!isAlive(child.pid)) throw new Error(`${name} ended early; see ${child.logFile}`);
      return [child.pid, ...descendantsOf(child.pid)];
    });
  } finally {
    await stopPids([child.pid, ...descendantsOf(child.pid)].filter(isAlive));
  }
}

function serveDist() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json' };
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' }).end(readFileSync(file));
  });
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res(server)));
}

const PAGES = ['index.html', 'overlay.html', 'copilot.html', 'scrivo.html', 'shield.html'];

async function chromiumMemory(server) {
  const p = profile('chromium');
  const udd = join(p.base, 'chromium-profile');
  const base = `http://127.0.0.1:${server.address().port}/`;
  const flags = [`--user-data-dir=${udd}`, '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.unshift('--no-sandbox');
  const first = start('chromium', [...flags, `--app=${base}${PAGES[0]}`], { env: p.env, logDir, name: 'chromium' });
  const tree = () => [...new Set([first.pid, ...descendantsOf(first.pid), ...pidsMentioning(udd)])].filter(isAlive);
  try {
    await pollUntil(() => existsSync(join(udd, 'SingletonSocket')), { what: 'chromium to start' });
    // Later launches hand their window to the running browser and exit.
    for (const page of PAGES.slice(1)) {
      const more = start('chromium', [...flags, `--app=${base}${page}`], { env: p.env, logDir, name: 'chromium-more' });
      await more.exited;
    }
    return await settledPss(() => {
      if (!isAlive(first.pid)) throw new Error(`chromium ended early; see ${first.logFile}`);
      return tree();
    }, { min: 6000 });
  } finally {
    await stopPids(tree());
  }
}

async function memory() {
  console.log('resident memory (PSS summed over the process tree, file pages counted once as if alone; five windows loaded; 2 launches each, median)');
  const server = await serveDist();
  const subjects = {
    ours: () => webkitMemory('ours', OURS, []),
    bareShared: () => webkitMemory('bare', BARE, ['--dist', dist]),
    barePerView: () => webkitMemory('bare-ppv', BARE, ['--dist', dist, '--process-per-view']),
    chromium: () => chromiumMemory(server),
  };
  if (explore) {
    Object.assign(subjects, {
      'ours, WEBKIT_DISABLE_COMPOSITING_MODE=1': () => webkitMemory('ours-nocomp', OURS, [], { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
      'ours, hardware acceleration never (set by preload)': () => webkitMemory('ours-never', OURS, [], { TROVIK_BENCH_HW_ACCEL: 'never' }),
      'bare shared, all five shown': () => webkitMemory('bare-shown', BARE, ['--dist', dist, '--show-all']),
      'bare shared, hardware acceleration never': () => webkitMemory('bare-never', BARE, ['--dist', dist, '--hw-accel', 'never']),
      'bare shared, cache model document viewer': () => webkitMemory('bare-viewer', BARE, ['--dist', dist, '--cache-model', 'viewer']),
      'bare shared, page cache off + document viewer': () => webkitMemory('bare-ourset', BARE, ['--dist', dist, '--cache-model', 'viewer', '--no-page-cache']),
      'bare shared, page cache off': () => webkitMemory('bare-nopc', BARE, ['--dist', dist, '--no-page-cache']),
      'bare shared, hardware acceleration never + our settings': () => webkitMemory('bare-never-ourset', BARE, ['--dist', dist, '--hw-accel', 'never', '--cache-model', 'viewer', '--no-page-cache']),
      'bare shared, one window': () => webkitMemory('bare-one', BARE, ['--dist', dist, '--windows', '1']),
      'bare shared, one window, hardware acceleration never': () => webkitMemory('bare-one-never', BARE, ['--dist', dist, '--windows', '1', '--hw-accel', 'never']),
    });
  }
  const results = Object.fromEntries(Object.keys(subjects).map((k) => [k, []]));
  try {
    for (let round = 0; round < 2; round++) {
      for (const [k, run] of Object.entries(subjects)) results[k].push(await run());
    }
  } finally {
    server.close();
  }
  const mb = (k) => median(results[k].map((r) => r.mb));
  const procs = (k) => results[k].at(-1).processes;
  figure('memory, five windows (bare: one shared web process)', mb('ours'), mb('bareShared'), 'MB');
  figure('memory, five windows (bare: a web process per view)', mb('ours'), mb('barePerView'), 'MB');
  figure('memory, five windows (five Chromium app windows)', mb('ours'), mb('chromium'), 'MB', 1, 'chromium');
  const anon = (k) => median(results[k].map((r) => r.anon + r.shmem));
  figure('memory, anonymous part only (bare: shared)', anon('ours'), anon('bareShared'), 'MB');
  note(`processes counted: ours ${procs('ours')}, bare shared ${procs('bareShared')}, bare per view ${procs('barePerView')}, chromium ${procs('chromium')}`);
  note(`bare per view / bare shared: ${(mb('barePerView') / mb('bareShared')).toFixed(2)}; chromium / bare shared: ${(mb('chromium') / mb('bareShared')).toFixed(2)}`);
  const split = (r) => Object.entries(r.byName).sort((a, b) => b[1] - a[1]).map(([n, kb]) => `${n} ${(kb / 1024).toFixed(0)}`).join(', ');
  for (const k of Object.keys(subjects)) {
    const r = results[k].at(-1);
    note(`${k}: launches ${results[k].map((x) => x.mb.toFixed(1)).join(' ')} MB = anon ${r.anon.toFixed(0)} + shmem ${r.shmem.toFixed(0)} + file ${r.file.toFixed(0)} (plain PSS sum ${r.pss.toFixed(0)}); anon+shmem by process: ${split(r)}`);
  }
  for (const k of Object.keys(subjects).slice(4)) note(`${k}: ${mb(k).toFixed(1)} MB (${(mb(k) / mb('bareShared')).toFixed(2)} of bare shared, ${(mb(k) / mb('ours')).toFixed(2)} of ours); anonymous ${anon(k).toFixed(1)} MB (${(anon(k) / anon('ours')).toFixed(2)} of ours)`);
}

// ---- message parse (explore) ---------------------------------------------------

async function parse() {
  const binary = join(build, 'bench/trovik-bench-parse');
  if (!existsSync(binary)) return;
  console.log('native message parse alone (what the 1 MB call spends on the native side)');
  const child = start(binary, [], { env: process.env, logDir, name: 'parse' });
  await child.exited;
  for (const line of readFileSync(child.logFile, 'utf8').trim().split('\n')) note(line);
}

// ---- main --------------------------------------------------------------------

// A section that fails says why and the run goes on; the summary lists it
// as failed and the process exits non-zero once everything has printed.
async function section(name, run) {
  try {
    await run();
  } catch (e) {
    const line = `${name}: failed: ${String(e?.message || e).split('\n')[0]}`;
    rows.push(line);
    console.log(line);
    process.exitCode = 1;
  }
}

const t0 = Date.now();
try {
  if (only.has('ipc')) await section('ipc', ipc);
  if (only.has('startup')) await section('start-up', startup);
  if (only.has('memory')) await section('memory', memory);
  if (only.has('bots')) await section('bots idle builds', () => botBuilds({ Driven, figure, note, pollUntil, sleep }));
  if (only.has('workspace')) await section('workspace', () => workspaceServices({ Driven, figure, note }));
  if (only.has('bridge')) await section('bridge', () => bridgeFigures({ Driven, figure, note, build }));
  if (only.has('ownmodel')) await section('own model stream', () => ownModelStream({ Driven, figure, note, profile, logDir }));
  if (explore) await section('parse', parse);
  console.log(`\n== summary (${((Date.now() - t0) / 1000).toFixed(0)} s) ==`);
  for (const r of rows) console.log(r);
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
