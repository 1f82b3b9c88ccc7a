// What the app costs while nobody touches it: the CPU seconds of its whole
// process tree (web processes included) over 60 s, after 25 s of settling,
// with the desktop's animations on, as a user has them:
// - the welcome page, signed out (its one animated bot);
// - the home view, signed in (its two bots);
// - the main window iconified by the window manager.
// Each beside the bare WebKitGTK program showing a still page in the same run
// (measured once), and the two pages with bots also beside the bare program
// redrawing a canvas of the welcome bot's size as often as our page painted
// frames in its minute: what painting at that rate costs the engine alone.
//
//   node bench/idle/idle_cpu.mjs --build DIR   (on a loopback of its own: the fake backend's port is fixed)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDesktop } from '../../tests/e2e/harness/desktop.mjs';
import { start, stopPids, descendantsOf } from '../../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../../tests/e2e/harness/poll.mjs';
import { signedInDesktop } from '../lib/desktop.mjs';

const build = resolve(process.argv[process.argv.indexOf('--build') + 1] || 'build');
process.env.TROVIK_BUILD_DIR = build;
const SETTLE_MS = 25000;
const PERIOD_MS = 60000;

function treeCpuSeconds(root) {
  const pids = [root, ...descendantsOf(root)];
  const out = execFileSync(join(build, 'bench/cpu-clock'), pids.map(String), { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  return out.trim().split('\n').map(Number).reduce((a, b) => a + b, 0);
}

// CPU seconds of `root`'s tree over the period, after the settling time.
async function idleMinute(root, atStart = async () => {}) {
  await sleep(SETTLE_MS);
  await atStart();
  const before = treeCpuSeconds(root);
  await sleep(PERIOD_MS);
  return treeCpuSeconds(root) - before;
}

// The bare program's CPU over the period on a page, on the given desktop.
async function barePage(desktop, name, html, args = []) {
  const dist = mkdtempSync(join(tmpdir(), `trovik-idle-${name}-`));
  writeFileSync(join(dist, 'index.html'), `<!doctype html><meta charset="utf-8"><title>${name}</title>${html}`);
  const bare = start(join(build, 'bench/trovik-bench-bare'), ['--dist', dist, '--windows', '1', ...args], { env: desktop.env, logDir: desktop.dirs.logs, name: `bare-${name}` });
  try {
    await pollUntil(() => descendantsOf(bare.pid).length > 0, { what: 'the bare program\'s web process' });
    return await idleMinute(bare.pid);
  } finally {
    await stopPids([bare.pid, ...descendantsOf(bare.pid)]);
    rmSync(dist, { recursive: true, force: true });
  }
}

const bareStill = (desktop) => barePage(desktop, 'still', '<p>A page where nothing moves.</p>');

// A 126-pixel canvas (the 84-pixel welcome bot's) with a disc redrawn in it
// `fps` times a second, each frame asked for after a timer as the bots do,
// painted without hardware acceleration as the app paints.
const bareAnimated = (desktop, fps) =>
  barePage(desktop, 'animated', `<p>A canvas redrawn ${fps.toFixed(1)} times a second.</p><canvas width="126" height="126"></canvas><script>
const g = document.querySelector('canvas').getContext('2d');
let k = 0;
function frame() {
  k++;
  g.clearRect(0, 0, 126, 126);
  g.fillStyle = 'hsl(' + (k % 360) + ', 60%, 55%)';
  g.beginPath();
  g.arc(63 + (k % 6), 66, 40, 0, 2 * Math.PI);
  g.fill();
  setTimeout(() => requestAnimationFrame(frame), ${1000 / fps} - 1000 / 120);
}
requestAnimationFrame(frame);
</script>`, ['--hw-accel', 'never']);

// Counts the main page's animation frames from now on: the callbacks of one
// frame share its time.
const COUNT_FRAMES = `const raf = window.requestAnimationFrame.bind(window);
  let last = -1;
  window.__framesPainted = 0;
  window.requestAnimationFrame = (cb) => raf((t) => {
    if (t !== last) window.__framesPainted++;
    last = t;
    cb(t);
  });`;

let still;
async function measured(name, desktop, { before = async () => {}, animated = true } = {}) {
  try {
    await before();
    const page = desktop.page('main');
    const ours = await idleMinute(desktop.appPid, async () => animated && (await page.exec(new Function(COUNT_FRAMES))));
    const fps = animated ? (await page.exec(() => window.__framesPainted)) / (PERIOD_MS / 1000) : 0;
    still ??= await bareStill(desktop);
    console.log(`idle CPU, ${name}: ${ours.toFixed(2)} s per 60 s (goal: at most ${name === 'iconified' ? '0.5' : '3'} s), bare still page ${still.toFixed(2)} s, ratio ${(ours / still).toFixed(2)}`);
    if (!animated) return;
    const floor = await bareAnimated(desktop, fps);
    console.log(`  the page painted ${fps.toFixed(1)} frames a second; bare program redrawing a bot-sized canvas as often: ${floor.toFixed(2)} s per 60 s, ratio ${(ours / floor).toFixed(2)}`);
  } finally {
    await desktop.stop();
  }
}

await measured('welcome page', await startDesktop());
await measured('home view', await signedInDesktop({ view: 'home' }));
const iconified = await signedInDesktop({ view: 'home' });
await measured('iconified', iconified, {
  animated: false,
  before: async () => {
    const id = await iconified.xWindow('main');
    await iconified.x.xdotool('windowminimize', '--sync', id);
    await pollUntil(async () => /Iconic/.test((await iconified.x.property(id, 'WM_STATE')) ?? ''), { what: 'the main window to be iconified' });
  },
});
