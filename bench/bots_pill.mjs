// What the pill's bot costs, in one run:
// - the web process's CPU over 20 s with the pill shown and its default
//   fabric bot idle, beside the bare WebKitGTK program showing a page that
//   redraws a canvas of the same size every animation frame (goal: at most 3x);
// - the app's CPU over 20 s with the pill hidden again after it was shown,
//   beside the same app before the pill was ever shown (goal: at most 1.1x).
// The main window is hidden throughout (lib/pill.mjs), so only the overlay's
// page draws.
//
//   node bench/bots_pill.mjs --build DIR
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { start, stopPids, descendantsOf, exeOf } from '../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../tests/e2e/harness/poll.mjs';
import { startTarget, dwellAt } from './lib/pill.mjs';
import { signedInDesktop } from './lib/desktop.mjs';

const build = resolve(process.argv[process.argv.indexOf('--build') + 1] || 'build');
process.env.TROVIK_BUILD_DIR = build;
const PERIOD_MS = 20000;

function cpuSeconds(pids) {
  if (!pids.length) return 0;
  const out = execFileSync(join(build, 'bench/cpu-clock'), pids.map(String)).toString();
  return out.trim().split('\n').map(Number).reduce((a, b) => a + b, 0);
}

const webProcessesOf = (pid) => descendantsOf(pid).filter((p) => exeOf(p).endsWith('WebKitWebProcess'));

async function cpuOver(pidsOf) {
  const pids = pidsOf();
  const before = cpuSeconds(pids);
  await sleep(PERIOD_MS);
  return cpuSeconds(pids) - before;
}

// The whole app's CPU (its web processes included), and the web processes' part.
async function appCpuOver(pid) {
  const web = webProcessesOf(pid);
  const others = [pid, ...descendantsOf(pid).filter((p) => !web.includes(p))];
  const before = [cpuSeconds(others), cpuSeconds(web)];
  await sleep(PERIOD_MS);
  const [ui, pages] = [cpuSeconds(others) - before[0], cpuSeconds(web) - before[1]];
  return { total: ui + pages, pages };
}

// A canvas of w x h redrawn every animation frame, nothing else.
function canvasPage(w, h) {
  return `<!doctype html><html><body style="margin:0"><canvas width="${w}" height="${h}"></canvas><script>
const c = document.querySelector('canvas').getContext('2d');
let t = 0;
(function draw() {
  t++;
  c.clearRect(0, 0, ${w}, ${h});
  c.fillStyle = 'hsl(' + (t % 360) + ', 60%, 55%)';
  c.beginPath();
  c.arc(${w / 2}, ${h / 2} + Math.sin(t / 20) * 2, ${Math.min(w, h) / 3}, 0, 2 * Math.PI);
  c.fill();
  requestAnimationFrame(draw);
})();
</script></body></html>`;
}

async function bareCanvas(env, logDir, w, h) {
  const dist = mkdtempSync(join(tmpdir(), 'trovik-bench-canvas-'));
  writeFileSync(join(dist, 'index.html'), canvasPage(w, h));
  const bare = start(join(build, 'bench/trovik-bench-bare'), ['--dist', dist, '--windows', '1'], { env, logDir });
  try {
    await pollUntil(() => webProcessesOf(bare.pid).length > 0, { what: 'the bare web process' });
    await sleep(2000);
    return await cpuOver(() => webProcessesOf(bare.pid));
  } finally {
    await stopPids([bare.pid, ...descendantsOf(bare.pid)]);
    rmSync(dist, { recursive: true, force: true });
  }
}

const desktop = await signedInDesktop();
try {
  const target = await startTarget(desktop, build);
  await sleep(2000);
  const neverShown = await appCpuOver(desktop.appPid);

  await dwellAt(desktop, 1100, 500);
  const overlay = desktop.page('overlay');
  const canvas = await pollUntil(() =>
    overlay.exec(() => {
      const c = document.querySelector('#pill canvas');
      return c && c.width ? { w: c.width, h: c.height } : null;
    }),
  { what: 'the pill bot canvas' });
  // The page hides the pill 4.5 s after a dwell: a rest every 4 s keeps it up.
  let rests = 0;
  let lastRest = Promise.resolve();
  const keepUp = setInterval(() => {
    rests++;
    lastRest = dwellAt(desktop, 1100 - 60 * (rests % 2), 500).catch(() => {});
  }, 4000);
  let pillWeb;
  try {
    pillWeb = await cpuOver(() => webProcessesOf(desktop.appPid));
  } finally {
    clearInterval(keepUp);
  }
  // Hidden the way a user sees it go: the page's own auto-hide.
  await lastRest;
  await desktop.waitMapped('overlay', false, { timeout: 15000 });
  await sleep(2000);
  const hiddenAgain = await appCpuOver(desktop.appPid);
  const stillHidden = !(await desktop.x.info(await desktop.xWindow('overlay'))).mapped;
  const floor = await bareCanvas(desktop.env, desktop.dirs.logs, canvas.w, canvas.h);
  await stopPids([target.pid]);

  const s = (v) => `${v.toFixed(2)} s`;
  console.log(`bots: web process CPU over 20 s, pill shown with its idle bot (${canvas.w}x${canvas.h} canvas): ours ${s(pillWeb)}, ` +
    `bare canvas every frame ${s(floor)}, ratio ${(pillWeb / floor).toFixed(2)}x (goal: at most 3x)`);
  const app = (c) => `${s(c.total)} (web processes ${s(c.pages)})`;
  console.log(`bots: app CPU over 20 s, pill hidden after it was shown ${app(hiddenAgain)}, before it was ever shown ` +
    `${app(neverShown)}, ratio ${(hiddenAgain.total / neverShown.total).toFixed(2)}x (goal: at most 1.1x)` +
    (stillHidden ? '' : ' - the pill was shown again'));
} finally {
  await desktop.stop();
}
