// The dock's two heavy paths beside their bare floors, in the same run:
// - editor: opening a 5 MB source file in the dock's editor and typing 200
//   characters into it, beside a bare page with the same CodeMirror wrapper
//   and extensions in the bare WebKitGTK program (goal <= 1.2); the main
//   window shows its settings view, as in the other two;
// - terminal: a shell printing 50 MB (`head -c 37M /dev/urandom | base64`)
//   until the last byte is drawn, beside the bare xterm.js page of the same
//   version and add-ons written the same bytes in the same chunks (goal <= 1.5).
//   The main window shows its settings view beside the dock, so the figure is
//   the terminal's path; the home page's animated bots share the page's
//   thread with it, and a run beside them is printed as a note. The bare page
//   is handed the bytes from memory, so the same command through a pty alone
//   (`script`, which only copies it out) is timed too: the app cannot draw
//   the output faster than the pty carries it.
//
// - split: 200 keys typed, one a frame, into a 50 KB Markdown file in the
//   Split view beside the same keys in the Edit view of the same app (goal
//   <= 1.2): the preview beside the editor must not slow the typing.
//
//   node bench/dock.mjs --build DIR [--parts editor,terminal,split]
//
// Both bare pages draw as the app's views do, without compositing.
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, isAlive, stopPids, pollUntil, killStarted, descendantsOf, exeOf, rssKb, sleep } from './lib/proc.mjs';
import { BENCH_USER, launcher, median, SETTLED, SETTINGS_SHOWN } from './lib/apps.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(repo, 'build'));
const parts = new Set((argv.includes('--parts') ? argv[argv.indexOf('--parts') + 1] : 'editor,terminal,split').split(','));
const ROUNDS = 3;
// A key costs a few milliseconds with as much again in noise: more rounds.
const EDITOR_ROUNDS = 5;
const TYPED = 200;
const BACKEND_PORT = 47900;
const END = 'END-OF-DOCK-BENCH';
const PIECE = 8_000_000;
// The flood's memory is read this long after its last output arrived.
const FLOOD_SETTLE_MS = 10_000;

// Resident memory of a program's web processes, in MB.
function webProcessesMb(pid) {
  const web = descendantsOf(pid).filter((p) => exeOf(p).startsWith('WebKitWebProces'));
  return web.reduce((sum, p) => sum + rssKb(p), 0) / 1024;
}

const OURS = join(build, 'trovik-desktop-e2e');
const BARE = join(build, 'bench/trovik-bench-bare');
const FAKE_BACKEND = join(build, 'fakes/fake-backend');
for (const f of [OURS, BARE, FAKE_BACKEND]) if (!existsSync(f)) throw new Error(`missing ${f}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-dock-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const { launch } = launcher(root, logDir);
const project = join(root, 'project');
mkdirSync(project);
const bigPath = join(project, 'big.ts');
const notesPath = join(project, 'notes.md');

// A 5 MB TypeScript file of ordinary lines.
function writeBigSource() {
  const lines = [];
  let size = 0;
  for (let i = 0; size < 5_000_000; i++) {
    const line = `export function item${i}(value: number): string { return \`item ${i}: \${value * ${i % 97}}\`; }`;
    lines.push(line);
    size += line.length + 1;
  }
  writeFileSync(bigPath, lines.join('\n'));
}

// A 50 KB Markdown file: headings, paragraphs, lists, code and a table.
function writeNotes() {
  const sections = [];
  for (let i = 0; sections.join('\n').length < 50_000; i++) {
    sections.push(
      `## Section ${i}\n\nThis paragraph of section ${i} has **bold**, *emphasis*, \`code\` and a [link](https://example.com/${i}).`,
      `- first point of ${i}\n- second point with more words in it\n  - a nested point`,
      '```ts\nconst value = compute(' + i + ');\n```',
      `| name | value |\n|---|---|\n| row ${i} | ${i * 3} |`,
    );
  }
  writeFileSync(notesPath, sections.join('\n\n'));
}

function buildBarePage() {
  const out = join(root, 'bare-dist');
  execFileSync(join(repo, 'frontend/node_modules/.bin/vite'), ['build', '--config', join(here, 'dock/vite.config.mjs')], {
    cwd: join(repo, 'frontend'),
    env: { ...process.env, TROVIK_BENCH_BARE_OUT: out },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

function serveFiles(files) {
  const server = createServer((req, res) => {
    const body = files[req.url];
    res.writeHead(body === undefined ? 404 : 200, { 'content-type': 'text/plain; charset=utf-8', 'access-control-allow-origin': '*' });
    res.end(body ?? '');
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

async function startFakeBackend() {
  const script = join(root, 'backend.json');
  writeFileSync(script, JSON.stringify([
    { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: BENCH_USER }, times: 0 },
    { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [] }, times: 0 },
    { path: '/api/*', status: 200, body: {}, times: 0 },
  ]));
  const child = start(FAKE_BACKEND, ['--port', String(BACKEND_PORT), '--script', script], { env: process.env, logDir, name: 'fake-backend' });
  await pollUntil(async () => (await fetch(`http://127.0.0.1:${BACKEND_PORT}/__fake/requests`)).ok, { what: 'the fake backend' });
  return child;
}

// Runs in the page: types into the focused editor as input events, each
// followed by the layout the browser does before it paints.
const TYPE = `
const [keys] = arguments;
const done = arguments[arguments.length - 1];
const content = document.querySelector('.cm-content');
content.focus();
const t0 = performance.now();
for (let i = 0; i < keys; i++) {
  document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
  void document.documentElement.offsetHeight;
}
requestAnimationFrame(() => setTimeout(() => done({ typed: performance.now() - t0 })));`;

// Runs in the page: `open` starts the opening, then the frame after the
// editor shows the file's first line is stamped.
const OPEN = `
const [how] = arguments;
const done = arguments[arguments.length - 1];
const t0 = performance.now();
(async () => {
  if (how === 'dock') {
    const row = [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.textContent === 'big.ts');
    row.click();
  } else await window.__openEditor(how);
  await new Promise((r) => {
    const check = () => (document.querySelector('.cm-content')?.textContent.includes('item0') ? r() : requestAnimationFrame(check));
    check();
  });
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  done({ opened: performance.now() - t0 });
})().catch((e) => done({ error: String(e) }));`;

// Runs in the page: opens notes.md from the tree, picks the view mode by its
// toolbar button, then types one key a frame into the editor.
const TYPE_IN_MODE = `
const [modeName, keys] = arguments;
const done = arguments[arguments.length - 1];
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const until = async (probe) => { for (let i = 0; i < 600 && !probe(); i++) await frame(); if (!probe()) throw new Error('timed out'); };
(async () => {
  [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.textContent === 'notes.md').click();
  await until(() => document.querySelector('[data-testid="file-editor"][data-path$="notes.md"]'));
  const editor = document.querySelector('[data-testid="file-editor"][data-path$="notes.md"]');
  await until(() => [...editor.querySelectorAll('button')].some((b) => b.textContent.trim() === modeName));
  [...editor.querySelectorAll('button')].find((b) => b.textContent.trim() === modeName).click();
  await until(() => editor.querySelector('.cm-content')?.textContent.includes('Section 0'));
  if (modeName === 'Split') await until(() => editor.querySelector('[data-testid="markdown-preview"] h2'));
  for (let i = 0; i < 20; i++) await frame();
  const content = editor.querySelector('.cm-content');
  content.focus();
  const t0 = performance.now();
  for (let i = 0; i < keys; i++) {
    document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
    await frame();
  }
  done({ typed: performance.now() - t0 });
})().catch((e) => done({ error: String(e) }));`;

// One launch typing in one view mode ("Edit" or "Split").
async function splitRun(modeName) {
  const app = await launch(OURS, [], MAIN_READY, 'its main window');
  try {
    await openDock(app.session);
    await pollUntil(() => app.session.exec(SETTINGS_SHOWN), { timeout: 10000, what: 'the settings view' });
    await app.session.execAsync(SETTLED);
    const r = await app.session.execAsync(TYPE_IN_MODE, [modeName, TYPED]);
    if (r.error) throw new Error(`${modeName}: ${r.error}`);
    return r.typed;
  } finally {
    await app.stop();
  }
}

// The main window (other windows have a text box too): its title bar's dock button.
const MAIN_READY = 'return [...document.querySelectorAll("button")].some((b) => b.title.startsWith("Show editor & terminal"))';

const DOCK_READY = 'return !!document.querySelector(\'[data-testid="file-tree"] [data-path]\')';

async function openDock(session) {
  await session.exec(`localStorage.setItem('trovik-projects', JSON.stringify([{ path: ${JSON.stringify(project)}, name: 'project' }]));
    localStorage.setItem('trovik-active-project', ${JSON.stringify(project)}); window.__leaving = true; location.reload();`);
  // The title bar's button shows once the reloaded page knows the user is signed in.
  const SHOW_DOCK = `if (window.__leaving) return false;
    const b = [...document.querySelectorAll("button")].find((b) => b.title.startsWith("Show editor & terminal"));
    b?.click();
    return !!b;`;
  await pollUntil(() => session.exec(SHOW_DOCK).catch(() => false), { timeout: 30000, what: 'the dock button' });
  await pollUntil(() => session.exec(DOCK_READY).catch(() => false), { timeout: 30000, what: 'the dock tree' });
}

// The app's views draw without compositing (its web view settings), and so
// do the bare pages.
const APP_DRAWING = ['--hw-accel', 'never'];

// One side's run: open the file, then type.
async function editorRun(side, dist, url) {
  const app = side === 'ours'
    ? await launch(OURS, [], MAIN_READY, 'its main window')
    : await launch(BARE, ['--dist', dist, '--windows', '1', ...APP_DRAWING], 'return typeof window.__openEditor === "function"');
  try {
    if (side === 'ours') {
      await openDock(app.session);
      await pollUntil(() => app.session.exec(SETTINGS_SHOWN), { timeout: 10000, what: 'the settings view' });
    }
    await app.session.execAsync(SETTLED);
    const r = { ...(await app.session.execAsync(OPEN, [side === 'ours' ? 'dock' : url])), ...(await app.session.execAsync(TYPE, [TYPED])) };
    if (r.error) throw new Error(r.error);
    return r;
  } finally {
    await app.stop();
  }
}

// The sides take turns going first, so a drift of the machine's speed
// within the run falls on both.
async function editorRound(dist, url, bareFirst) {
  const order = bareFirst ? ['bare', 'ours'] : ['ours', 'bare'];
  const r = {};
  for (const side of order) r[side] = await editorRun(side, dist, url);
  const { ours: a, bare: b } = r;
  return { ours: a.opened + a.typed, bare: b.opened + b.typed, a, b };
}

// Runs in the page: the frame after the end mark is on the terminal's screen.
const UNTIL_END = `
const done = arguments[arguments.length - 1];
const t0 = performance.now();
window.__t0 = t0;
const seen = () => [...document.querySelectorAll('.xterm-rows')].some((r) => r.textContent.includes('${END}'));
const check = () => (seen() ? done(performance.now() - t0) : requestAnimationFrame(check));
check();`;

// Runs in the page: the columns and rows `stty size` printed, once it has.
const GRID = `const rows = [...document.querySelectorAll('[data-testid=terminal-view] .xterm-rows > div')].map((r) => /^(\\d+) (\\d+)$/.exec(r.textContent.trim()));
const m = rows.find(Boolean);
return m ? { rows: Number(m[1]), cols: Number(m[2]) } : null;`;

const FLOOD = 'head -c 37M /dev/urandom | base64';
const terminalCommand = `${FLOOD}; echo ${END.slice(0, 8)}''${END.slice(8)}\r`;

// The app's run: `centre` is what the main window shows beside the dock,
// "settings" (nothing moves) or "home" (its animated bots).
async function oursTerminal(centre) {
  const ours = await launch(OURS, [], MAIN_READY, 'its main window');
  try {
    await openDock(ours.session);
    if (centre === 'settings') await pollUntil(() => ours.session.exec(SETTINGS_SHOWN), { timeout: 10000, what: 'the settings view' });
    await ours.session.exec('[...document.querySelectorAll("[data-testid=workspace-dock] header [role=tab]")].find((t) => t.textContent === "Terminal").click()');
    const id = await pollUntil(() => ours.session.exec('const v = document.querySelector("[data-testid=terminal-view]"); return v && v.querySelector(".xterm-rows")?.textContent.trim() ? v.dataset.tab : null'), { timeout: 30000, what: 'the shell prompt' });
    // The bare emulator gets the same grid.
    await ours.session.exec(`window.__TROVIK__.core.invoke('pty_write', { id: ${JSON.stringify(id)}, data: 'stty size\\r' })`);
    const grid = await pollUntil(() => ours.session.exec(GRID), { timeout: 10000, what: 'the terminal size' });
    // The page keeps what each output event carried, to hand the same chunks to the bare page.
    await ours.session.execAsync(`const done = arguments[arguments.length - 1]; window.__chunks = []; window.__TROVIK__.event.listen('pty-output', (e) => { if (e.payload.id === ${JSON.stringify(id)}) { window.__chunks.push(e.payload.data); window.__lastAt = performance.now(); } }).then(() => done(true));`);
    await ours.session.execAsync(SETTLED);
    const before = webProcessesMb(ours.appPid());
    const timing = ours.session.execAsync(UNTIL_END);
    await ours.session.exec(`window.__TROVIK__.core.invoke('pty_write', { id: ${JSON.stringify(id)}, data: ${JSON.stringify(terminalCommand)} })`);
    const ms = await timing;
    await sleep(FLOOD_SETTLE_MS);
    const memory = { before, after: webProcessesMb(ours.appPid()) };
    // The text comes over in pieces: the driver at times fails one 53 MB answer.
    const chunks = await ours.session.exec('const c = window.__chunks; window.__text = c.join(""); return { lengths: c.map((s) => s.length), arrived: window.__lastAt - window.__t0, size: window.__text.length }');
    chunks.text = '';
    for (let at = 0; at < chunks.size; at += PIECE) chunks.text += await ours.session.exec(`return window.__text.slice(${at}, ${at + PIECE})`);
    return { ms, chunks, grid, memory };
  } finally {
    await ours.stop();
  }
}

async function bareTerminal(dist, server, { chunks, grid }) {
  server.files['/terminal'] = chunks.text;
  const bare = await launch(BARE, ['--dist', dist, '--windows', '1', ...APP_DRAWING], 'return typeof window.__openTerminal === "function"');
  try {
    await bare.session.exec(`window.__openTerminal(${grid.cols}, ${grid.rows})`);
    await bare.session.execAsync(`const done = arguments[arguments.length - 1]; window.__loadChunks(${JSON.stringify(`${server.base}/terminal`)}).then(done);`);
    await bare.session.execAsync(SETTLED);
    const bareProgram = bare.appPid();
    const before = webProcessesMb(bareProgram);
    const timing = bare.session.execAsync(UNTIL_END);
    await bare.session.exec(`window.__writeChunks(${JSON.stringify(chunks.lengths)})`);
    const ms = await timing;
    await sleep(FLOOD_SETTLE_MS);
    return { ms, memory: { before, after: webProcessesMb(bareProgram) } };
  } finally {
    await bare.stop();
  }
}

// The shell's output through a pty of the same size, copied out and dropped.
function ptyAlone({ cols, rows }) {
  const t0 = performance.now();
  execFileSync('script', ['-q', '-e', '-c', `stty cols ${cols} rows ${rows}; ${FLOOD}`, '/dev/null'], { stdio: ['ignore', 'ignore', 'inherit'] });
  return performance.now() - t0;
}

async function terminalRound(dist, server) {
  const ours = await oursTerminal('settings');
  const bare = await bareTerminal(dist, server, ours);
  const home = await oursTerminal('home');
  const { chunks, grid } = ours;
  const pty = ptyAlone(grid);
  return { ours: ours.ms, bare: bare.ms, home: home.ms, pty, bytes: chunks.text.length, events: chunks.lengths.length, arrived: chunks.arrived, grid, oursMemory: ours.memory, bareMemory: bare.memory };
}

try {
  writeBigSource();
  writeNotes();
  const dist = buildBarePage();
  const files = { '/big.ts': readFileSync(bigPath, 'utf8') };
  const server = await serveFiles(files);
  server.files = files;
  server.base = `http://127.0.0.1:${server.address().port}`;
  const backend = await startFakeBackend();
  try {
    if (parts.has('editor')) {
      const rounds = [];
      for (let i = 0; i < EDITOR_ROUNDS; i++) rounds.push(await editorRound(dist, `${server.base}/big.ts`, i % 2 === 1));
      const [o, b] = [median(rounds.map((r) => r.ours)), median(rounds.map((r) => r.bare))];
      console.log(`dock editor, open a 5 MB file and type ${TYPED} characters: ours ${o.toFixed(0)} ms, bare ${b.toFixed(0)} ms, ratio ${(o / b).toFixed(2)} (goal <= 1.20)`);
      const part = (side, key) => median(rounds.map((r) => r[side][key])).toFixed(0);
      console.log(`  open / type medians: ours ${part('a', 'opened')} / ${part('a', 'typed')} ms, bare ${part('b', 'opened')} / ${part('b', 'typed')} ms`);
      // The two launches of a round are a minute apart at most; rounds drift more.
      const ratios = rounds.map((r) => r.ours / r.bare);
      console.log(`  per round, ours / bare: ${ratios.map((x) => x.toFixed(2)).join(' ')}; their median ${median(ratios).toFixed(2)}`);
    }
    if (parts.has('terminal')) {
      const rounds = [];
      for (let i = 0; i < ROUNDS; i++) rounds.push(await terminalRound(dist, server));
      const [o, b] = [median(rounds.map((r) => r.ours)), median(rounds.map((r) => r.bare))];
      const last = rounds.at(-1);
      console.log(`dock terminal, ${(last.bytes / 1e6).toFixed(1)} MB of output in ${last.events} events on ${last.grid.cols}x${last.grid.rows} until drawn: ours ${o.toFixed(0)} ms, bare xterm.js ${b.toFixed(0)} ms, ratio ${(o / b).toFixed(2)} (goal <= 1.50)`);
      console.log(`  the app's last output event arrived at ${median(rounds.map((r) => r.arrived)).toFixed(0)} ms (median)`);
      const pty = median(rounds.map((r) => r.pty));
      console.log(`dock terminal beside the same output through a pty alone (script, copied out, not drawn): ours ${o.toFixed(0)} ms, pty ${pty.toFixed(0)} ms, ratio ${(o / pty).toFixed(2)}`);
      const h = median(rounds.map((r) => r.home));
      console.log(`  beside the home page's animated bots instead of the settings view: ours ${h.toFixed(0)} ms, ratio ${(h / b).toFixed(2)}`);
      const mem = (side, key) => median(rounds.map((r) => r[side][key]));
      const [om, bm] = [mem('oursMemory', 'after'), mem('bareMemory', 'after')];
      console.log(`terminal flood memory, web processes' resident memory ${FLOOD_SETTLE_MS / 1000} s after the last output (scroll-back 20,000 lines both): ours ${om.toFixed(0)} MB, bare xterm.js ${bm.toFixed(0)} MB, ratio ${(om / bm).toFixed(2)} (goal <= 1.50)`);
      console.log(`  before the flood: ours ${mem('oursMemory', 'before').toFixed(0)} MB (five pages), bare ${mem('bareMemory', 'before').toFixed(0)} MB (one page); growth ours ${(om - mem('oursMemory', 'before')).toFixed(0)} MB, bare ${(bm - mem('bareMemory', 'before')).toFixed(0)} MB`);
    }
    if (parts.has('split')) {
      const split = [], edit = [];
      for (let i = 0; i < ROUNDS; i++) {
        for (const modeName of i % 2 ? ['Split', 'Edit'] : ['Edit', 'Split']) (modeName === 'Split' ? split : edit).push(await splitRun(modeName));
      }
      const [sp, ed] = [median(split), median(edit)];
      console.log(`split typing, ${TYPED} keys one a frame into a 50 KB Markdown file: Split ${sp.toFixed(0)} ms, Edit ${ed.toFixed(0)} ms, ratio ${(sp / ed).toFixed(2)} (goal <= 1.20)`);
      console.log(`  launches: Split ${split.map((x) => x.toFixed(0)).join(' ')} ms; Edit ${edit.map((x) => x.toFixed(0)).join(' ')} ms`);
    }
  } finally {
    server.close();
    await stopPids([backend.pid].filter(isAlive));
  }
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
