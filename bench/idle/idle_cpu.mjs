// What the app costs while nobody touches it: the CPU seconds of its whole
// process tree (web processes included) over 60 s, after 25 s of settling,
// with the desktop's animations on, as a user has them:
// - the welcome page, signed out (its one animated bot);
// - the home view, signed in (its two bots);
// - the main window iconified by the window manager.
// Each beside the bare WebKitGTK program showing a still page in the same run
// (measured once).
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
async function idleMinute(root) {
  await sleep(SETTLE_MS);
  const before = treeCpuSeconds(root);
  await sleep(PERIOD_MS);
  return treeCpuSeconds(root) - before;
}

// The bare program on a page where nothing moves, on the given desktop.
async function bareStill(desktop) {
  const dist = mkdtempSync(join(tmpdir(), 'trovik-idle-still-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><meta charset="utf-8"><title>still</title><p>A page where nothing moves.</p>');
  const bare = start(join(build, 'bench/trovik-bench-bare'), ['--dist', dist, '--windows', '1'], { env: desktop.env, logDir: desktop.dirs.logs, name: 'bare-still' });
  try {
    await pollUntil(() => descendantsOf(bare.pid).length > 0, { what: 'the bare program\'s web process' });
    return await idleMinute(bare.pid);
  } finally {
    await stopPids([bare.pid, ...descendantsOf(bare.pid)]);
    rmSync(dist, { recursive: true, force: true });
  }
}

let still;
async function measured(name, desktop, before = async () => {}) {
  try {
    await before();
    const ours = await idleMinute(desktop.appPid);
    still ??= await bareStill(desktop);
    console.log(`idle CPU, ${name}: ${ours.toFixed(2)} s per 60 s (goal: at most ${name === 'iconified' ? '0.5' : '3'} s), bare still page ${still.toFixed(2)} s, ratio ${(ours / still).toFixed(2)}`);
  } finally {
    await desktop.stop();
  }
}

await measured('welcome page', await startDesktop());
await measured('home view', await signedInDesktop({ view: 'home' }));
const iconified = await signedInDesktop({ view: 'home' });
await measured('iconified', iconified, async () => {
  const id = await iconified.xWindow('main');
  await iconified.x.xdotool('windowminimize', '--sync', id);
  await pollUntil(async () => /Iconic/.test((await iconified.x.property(id, 'WM_STATE')) ?? ''), { what: 'the main window to be iconified' });
});
