// CPU of the native process for one minute of two-sided speech through the
// chunk path (the fakes answer at once), minus the same app idle (its main
// window on the settings view, where nothing moves), beside two
// sox processes that capture the same two ALSA PCMs, resample to 16 kHz and
// cut WAV files at pauses. Also the live path's figure, against the fake
// streaming service, and the floor of a reader paced to the clock as ours is.
//
//   node bench/meeting/cpu.mjs --build DIR
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both).
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpuSeconds, descendantsOf, isAlive, killStarted, pollUntil, sleep, start, stopPids } from '../lib/proc.mjs';
import { launcher, BENCH_USER, SETTLED, SETTINGS_SHOWN } from '../lib/apps.mjs';
import { sideAudio, writeAsoundrc } from '../../tests/e2e/harness/meeting_audio.mjs';
import { startStt } from '../../tests/fakes/stt/stt.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(here, '../../build'));
const OURS = join(build, 'trovik-desktop-e2e');
const FAKE_BACKEND = join(build, 'fakes/fake-backend');
const PACED = join(build, 'bench/paced-capture');
const BARE = join(build, 'bench/trovik-bench-bare');
const BACKEND_PORT = 47900;
const BACKEND = `http://127.0.0.1:${BACKEND_PORT}`;
const SECONDS = 60;
const TRANSCRIBE = '/api/meeting/transcribe';
// Two channels of 16-bit samples at 16 kHz.
const LIVE_BYTES_PER_SECOND = 16000 * 2 * 2;
for (const f of [OURS, FAKE_BACKEND, PACED, BARE]) if (!existsSync(f)) throw new Error(`missing ${f}: build first`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-meeting-cpu-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const { profile, launch } = launcher(root, logDir);
const audio = join(root, 'audio');
mkdirSync(audio);

// The sides take turns: a sentence every 8 s each, 4 s apart.
const turns = (offset, words) => Array.from({ length: SECONDS / 8 }, (_, i) => ({ at: offset + i * 8, say: `${words} number ${i + 1} goes on for a while` }));

async function startFakeBackend(liveToken) {
  const script = join(root, `backend-${liveToken ? 'live' : 'chunks'}.json`);
  writeFileSync(
    script,
    JSON.stringify([
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: BENCH_USER }, times: 0 },
      liveToken
        ? { method: 'POST', path: '/api/meeting/stt-token', status: 200, body: { token: 'bench', model: 'nova-2' }, times: 0 }
        : { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: {}, times: 0 },
      { method: 'POST', path: '/api/meeting/transcribe', status: 200, body: { text: 'a line' }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]),
  );
  const child = start(FAKE_BACKEND, ['--port', String(BACKEND_PORT), '--script', script], { env: process.env, logDir, name: 'fake-backend' });
  await pollUntil(async () => (await fetch(`${BACKEND}/__fake/requests`)).ok, { what: 'the fake backend' });
  // Another program on the port answers too; ours then ends at once.
  await sleep(300);
  if (!isAlive(child.pid)) throw new Error(`the fake backend did not start (port ${BACKEND_PORT} taken?): see ${child.logFile}`);
  return child;
}

// How many requests of each path the fake backend has logged.
async function backendPaths() {
  const counts = {};
  for (const r of await (await fetch(`${BACKEND}/__fake/requests`)).json()) counts[r.path] = (counts[r.path] || 0) + 1;
  return counts;
}

const invoke = (session, cmd, args) =>
  session.execAsync(`const done = arguments[arguments.length - 1]; window.__TROVIK__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`, []);

// CPU seconds the process uses over one minute.
async function minuteOf(pid) {
  const t = cpuSeconds(pid);
  await sleep(SECONDS * 1000);
  return cpuSeconds(pid) - t;
}

// CPU seconds of the app for a minute of the call, and for the same app idle:
// the mean of a minute before the call and a minute after it, since the idle
// app alone varies by a good part of the call's own cost.
async function appMinute(home, env, live) {
  const backend = await startFakeBackend(live);
  const app = await launch(OURS, [], SETTINGS_SHOWN, 'its settings view', env);
  try {
    const pid = await pollUntil(() => app.appPid(), { what: 'the app process' });
    await app.session.execAsync(SETTLED);
    await sleep(3000);
    const before = await minuteOf(pid);
    const started = await invoke(app.session, 'meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false, resume: false });
    if (started.err) throw new Error(`meeting_start: ${started.err}`);
    const call = await minuteOf(pid);
    const dots = await app.session.execAsync(PULSING_DOTS, []);
    const stopped = await invoke(app.session, 'meeting_stop', {});
    if (stopped.err) throw new Error(`meeting_stop: ${stopped.err}`);
    const after = await minuteOf(pid);
    if (!isAlive(backend.pid)) throw new Error('the fake backend ended during the call');
    return { call, idle: (before + after) / 2, before, after, dots, paths: await backendPaths() };
  } finally {
    await app.stop();
    await stopPids([backend.pid].filter(isAlive));
  }
}

// Two sox captures of the two PCMs as the app does them; their CPU seconds.
// The file PCMs deliver silence for ever after their file, so each capture
// is cut at 60 s of audio by a first sox before the second one resamples
// and cuts at pauses (its "restart" would restart a trim in the same chain).
function soxSides(env) {
  const raw = '-t raw -r 48000 -c 2 -b 16 -e signed';
  const side = (pcm) =>
    `sox -q -t alsa ${pcm} ${raw} - trim 0 ${SECONDS} | sox -q ${raw} - -r 16000 -c 1 -b 16 ${join(root, `${pcm}-cut.wav`)} silence 1 0.1 1% 1 0.6 1% : newfile : restart`;
  const script = `(${side('mic')}) & (${side('speakers')}) & wait; times`;
  return new Promise((res, rej) =>
    execFile('bash', ['-c', script], { env, timeout: (SECONDS + 60) * 1000 }, (error, stdout) => {
      if (error) return rej(error);
      // `times`: the shell's own line, then its children's user and system time.
      const [user, sys] = stdout.trim().split('\n').at(-1).split(/\s+/).map((t) => {
        const [, m, s] = /(\d+)m([\d.]+)s/.exec(t);
        return Number(m) * 60 + Number(s);
      });
      res(user + sys);
    }),
  );
}

// CPU seconds of bare paced-capture reading both PCMs in real time, as the
// app's streams must (sox reads the file PCMs as fast as they go).
function pacedFloor(env) {
  return new Promise((res, rej) =>
    execFile(PACED, [String(SECONDS), 'mic', 'speakers'], { env, timeout: (SECONDS + 30) * 1000 }, (error, stdout) =>
      error ? rej(error) : res(Number(stdout.trim())),
    ),
  );
}

// How many dots pulse in the shown main page: the call's "Live" dot, which
// steps on the page's pulse clock and is painted again at each step.
const PULSING_DOTS = `const done = arguments[arguments.length - 1]; done(document.getElementsByClassName('animate-pulse').length);`;

// CPU seconds of the bare program's own process (as ours is counted) for a
// minute of its shown window pulsing `count` dots of the Live dot's size
// through the same six steps every 2 s (shell/pulse.ts): what the engine's
// process pays to paint them, which neither sox nor the bare readers do.
async function pulsingDotsFloor(env, count) {
  const dist = join(root, 'dots');
  mkdirSync(dist, { recursive: true });
  const dot = '<span class="d" style="display:inline-block;width:6px;height:6px;border-radius:3px;background:#d33"></span>';
  writeFileSync(
    join(dist, 'index.html'),
    `<!doctype html><meta charset="utf-8"><title>dots</title><p>Live ${dot.repeat(count)}</p><script>
const phases = [1, 0.83, 0.67, 0.5, 0.67, 0.83];
let k = 0;
setInterval(() => { k = (k + 1) % phases.length; for (const d of document.querySelectorAll('.d')) d.style.opacity = phases[k]; }, 2000 / phases.length);
</script>`,
  );
  const bare = start(BARE, ['--dist', dist, '--windows', '1', '--hw-accel', 'never'], { env, logDir, name: 'bare-dots' });
  try {
    await pollUntil(() => descendantsOf(bare.pid).length > 0, { what: "the bare program's web process" });
    await sleep(5000);
    return await minuteOf(bare.pid);
  } finally {
    await stopPids([bare.pid, ...descendantsOf(bare.pid)].filter(isAlive));
  }
}

try {
  let home;
  const env = profile('app', (dirs) => (home = dirs.home));
  const mic = await sideAudio(audio, 'mic', turns(0.5, 'my sentence'), SECONDS);
  const speakers = await sideAudio(audio, 'speakers', turns(4.5, 'their sentence'), SECONDS);
  writeAsoundrc(home, mic, speakers);
  console.log(`meeting capture, ${SECONDS} s of two-sided speech (CPU seconds per minute of audio)`);
  const sox = await soxSides(env);
  const idleText = (m) => `idle ${m.idle.toFixed(2)}: ${m.before.toFixed(2)} before, ${m.after.toFixed(2)} after`;
  const chunks = await appMinute(home, env, false);
  const clips = chunks.paths[TRANSCRIBE] || 0;
  // Without clips the app's figure would be of capture alone (or of another program's backend).
  if (clips === 0) throw new Error('the fake backend received no clip during the call');
  const ours = chunks.call - chunks.idle;
  console.log(`meeting, chunk path: ours ${ours.toFixed(2)} s (call ${chunks.call.toFixed(2)} - ${idleText(chunks)}; ${clips} clips), two sox ${sox.toFixed(2)} s, ratio ${(ours / sox).toFixed(2)} (goal <= 1.50)`);
  const floor = await pacedFloor(env);
  console.log(`  floor: two bare readers of the same PCMs paced as ours (20 ms blocks, read every 100 ms), ${floor.toFixed(2)} s (ours ${(ours / floor).toFixed(2)}x it, sox ${(sox / floor).toFixed(2)}x)`);
  if (chunks.dots > 0) {
    const dots = await pulsingDotsFloor(env, chunks.dots);
    console.log(
      `  the main window showed ${chunks.dots} pulsing dot(s) during the call; the bare program's window pulsing as many: ${dots.toFixed(2)} s; ` +
        `with the paced readers ${(floor + dots).toFixed(2)} s, ${((floor + dots) / sox).toFixed(2)}x two sox (ours ${(ours / (floor + dots)).toFixed(2)}x it)`,
    );
  }
  const stt = await startStt();
  try {
    const live = await appMinute(home, env, true);
    const streamed = stt.connections().reduce((n, c) => n + c.frames.reduce((m, f) => m + f.data.length, 0), 0) / LIVE_BYTES_PER_SECOND;
    if (streamed < SECONDS / 2)
      throw new Error(`the fake streaming service received ${streamed.toFixed(1)} s of audio in ${stt.connections().length} stream(s)`);
    console.log(`  live path: ours ${(live.call - live.idle).toFixed(2)} s (call ${live.call.toFixed(2)} - ${idleText(live)}); ${stt.connections().length} stream(s), ${streamed.toFixed(1)} s of audio streamed, ${live.paths[TRANSCRIBE] || 0} clips`);
  } finally {
    await stt.stop();
  }
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  killStarted();
  // The app may still be writing its profile as it ends.
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
  else console.log(`kept ${root}`);
}
