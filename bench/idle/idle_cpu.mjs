// What the app costs while nobody touches it: the CPU seconds of its whole
// process tree (web processes included) over 60 s, after 25 s of settling,
// with the desktop's animations on, as a user has them:
// - the welcome page, signed out (its one animated bot);
// - the home view, signed in (its two bots);
// - the main window iconified by the window manager.
// Each beside the bare WebKitGTK program showing a still page in the same run
// (measured once), and the two pages with bots also beside the bare program
// redrawing a canvas of each bot's size as often as that bot painted in the
// minute, on as many frames as our page painted: what painting the same
// canvases at those rates costs the engine alone.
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

// One canvas per bot of the page, of its size, each redrawn as often as its
// bot painted (a disc drawn in it; on the page's frames, each frame asked
// for after a timer as the bots do), painted without hardware acceleration
// as the app paints: what painting the same canvases as often costs the
// engine alone. `bots`: [{ side, share }], share being the bot's paints per
// page frame.
const bareAnimated = (desktop, fps, bots) =>
  barePage(desktop, 'animated', `<p>Canvases redrawn ${fps.toFixed(1)} times a second.</p>${bots.map((b) => `<canvas width="${b.side}" height="${b.side}"></canvas>`).join('')}<script>
const bots = ${JSON.stringify(bots)}.map((b, i) => ({ ...b, g: document.querySelectorAll('canvas')[i].getContext('2d'), due: 0 }));
let k = 0;
function frame() {
  k++;
  for (const b of bots) {
    b.due += b.share;
    if (b.due < 1) continue;
    b.due -= 1;
    const s = b.side;
    b.g.clearRect(0, 0, s, s);
    b.g.fillStyle = 'hsl(' + (k % 360) + ', 60%, 55%)';
    b.g.beginPath();
    b.g.arc(s / 2 + (k % 6), s * 0.52, s * 0.32, 0, 2 * Math.PI);
    b.g.fill();
  }
  setTimeout(() => requestAnimationFrame(frame), ${1000 / fps} - 1000 / 120);
}
requestAnimationFrame(frame);
</script>`, ['--hw-accel', 'never']);

// Counts the main page's animation frames from now on (the callbacks of one
// frame share its time), and the paints of each bot's canvas (a bot's frame
// starts by clearing its canvas).
const COUNT_FRAMES = `const raf = window.requestAnimationFrame.bind(window);
  let last = -1;
  window.__framesPainted = 0;
  window.requestAnimationFrame = (cb) => raf((t) => {
    if (t !== last) window.__framesPainted++;
    last = t;
    cb(t);
  });
  const paints = (window.__botPaints = new Map());
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...a) {
    if (this.canvas.isConnected && this.canvas.classList.contains('ba')) paints.set(this.canvas, (paints.get(this.canvas) || 0) + 1);
    return clear.apply(this, a);
  };`;

const BOT_PAINTS = () => [...window.__botPaints].map(([c, n]) => ({ side: c.width, paints: n }));

let still;
async function measured(name, desktop, { before = async () => {}, animated = true } = {}) {
  try {
    await before();
    const page = desktop.page('main');
    const ours = await idleMinute(desktop.appPid, async () => animated && (await page.exec(new Function(COUNT_FRAMES))));
    const frames = animated ? await page.exec(() => window.__framesPainted) : 0;
    const fps = frames / (PERIOD_MS / 1000);
    const bots = animated ? await page.exec(BOT_PAINTS) : [];
    still ??= await bareStill(desktop);
    console.log(`idle CPU, ${name}: ${ours.toFixed(2)} s per 60 s (goal: at most ${name === 'iconified' ? '0.5' : '3'} s), bare still page ${still.toFixed(2)} s, ratio ${(ours / still).toFixed(2)}`);
    if (!animated) return;
    const shares = bots.map((b) => ({ side: b.side, share: Math.min(1, b.paints / Math.max(1, frames)) }));
    const floor = await bareAnimated(desktop, fps, shares);
    const each = bots.map((b) => `${b.side} px ${(b.paints / (PERIOD_MS / 1000)).toFixed(1)}`).join(', ');
    console.log(`  the page painted ${fps.toFixed(1)} frames a second (its bots' canvases: ${each} a second); bare program redrawing canvases of the same sizes as often: ${floor.toFixed(2)} s per 60 s, ratio ${(ours / floor).toFixed(2)} (goal: at most 1.3)`);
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
