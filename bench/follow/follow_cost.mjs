// The cost of the pill following the pointer: the app's extra CPU time over
// 30 s while xdotool moves the pointer every 50 ms (less its CPU over 30 s
// with the pointer still), beside the CPU of bare-follow, which moves a
// 54 x 54 window after the same pointer on the same 8 ms tick, in the same run,
// and beside the bare WebKitGTK program's 54 x 54 window of a still page
// gliding after the pointer the same way (`trovik-bench-bare --follow`),
// drawing without compositing as the app's views do: the floor of moving a
// toolkit window with a web view in it, which bare-follow's plain X window
// does not pay.
//
//   node bench/follow/follow_cost.mjs --build DIR
//
// The pill hides itself 4.5 s after a dwell, so both periods are cycles of
// 3 s: the pointer rests 0.8 s (a dwell shows the pill again and restarts its
// time), then moves on a circle for the rest of the cycle, or stays put for
// the still period. Both periods have the same dwells; only the moves differ.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { start, stopPids, descendantsOf } from '../../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../../tests/e2e/harness/poll.mjs';
import { startTarget, dwellAt } from '../lib/pill.mjs';
import { signedInDesktop } from '../lib/desktop.mjs';

const build = resolve(process.argv[process.argv.indexOf('--build') + 1] || 'build');
process.env.TROVIK_BUILD_DIR = build;
const CYCLES = 10;
const REST_S = 0.8;
const MOVE_STEPS = 44; // 50 ms each: 2.2 s of a 3 s cycle
const STEP_S = 0.05;

// User and system CPU seconds of each process, all its threads included.
function cpuSeconds(pids) {
  const out = execFileSync(join(build, 'bench/cpu-clock'), pids.map(String)).toString();
  return out.trim().split('\n').map(Number);
}

// Point i of a circle of 40 steps around (800, 500), 47 px apart.
function onCircle(i) {
  const a = (i / 40) * 2 * Math.PI;
  return [Math.round(800 + 300 * Math.cos(a)), Math.round(500 + 300 * Math.sin(a))];
}

// One cycle's xdotool commands. Moving: rest where the last cycle ended, then
// walk on. Still: rest at one of two points 60 px apart (a dwell needs a move
// and 48 px from the last one), then stay.
function cycle(k, moving) {
  const args = [];
  const rest = moving ? onCircle(k * MOVE_STEPS) : [1100 + 60 * (k % 2), 500];
  args.push('mousemove', ...rest.map(String), 'sleep', String(REST_S));
  for (let i = 1; i <= MOVE_STEPS; i++) {
    if (moving) args.push('mousemove', ...onCircle(k * MOVE_STEPS + i).map(String));
    args.push('sleep', String(STEP_S));
  }
  return args;
}

function xdotool(env, args) {
  return new Promise((done) => spawn('xdotool', args, { env, stdio: 'ignore' }).once('exit', done));
}

// CPU of each pid and the wall time over CYCLES cycles; `hidden` counts the
// cycles that ended with the pill unmapped.
async function period(desktop, pids, overlay, moving) {
  const began = process.hrtime.bigint();
  const before = cpuSeconds(pids);
  let hidden = 0;
  for (let k = 0; k < CYCLES; k++) {
    await xdotool(desktop.env, cycle(k, moving));
    if (!(await desktop.x.info(overlay)).mapped) hidden++;
  }
  const cpu = cpuSeconds(pids).map((t, i) => t - before[i]);
  return { cpu, wall: Number(process.hrtime.bigint() - began) / 1e9, hidden };
}

const desktop = await signedInDesktop();
try {
  const env = desktop.env;
  const target = await startTarget(desktop, build);
  const overlayWindow = await dwellAt(desktop, 1100, 500);

  const bare = start(join(build, 'bench/bare-follow'), [], { env, logDir: desktop.dirs.logs });
  const dist = mkdtempSync(join(tmpdir(), 'trovik-follow-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><meta charset="utf-8"><title>pill</title><p>A still page.</p>');
  const bareWeb = start(join(build, 'bench/trovik-bench-bare'), ['--dist', dist, '--follow', '--hw-accel', 'never'], { env, logDir: desktop.dirs.logs, name: 'bare-web-follow' });
  await pollUntil(() => descendantsOf(bareWeb.pid).length > 0, { what: "the bare program's web process" });
  await sleep(2000);
  const pids = [desktop.appPid, bare.pid, bareWeb.pid];
  const still = await period(desktop, pids, overlayWindow, false);
  const moving = await period(desktop, pids, overlayWindow, true);
  // The still period's CPU at its rate over the moving period's wall time.
  const extra = (i) => moving.cpu[i] - (still.cpu[i] * moving.wall) / still.wall;
  // bare-follow does nothing but follow: all its CPU while the pointer moves
  // is the cost of following (its moves alone cost next to nothing beside its
  // pointer queries, so its extra over still is printed but not divided by).
  const [app, floor] = [extra(0), moving.cpu[1]];
  const hidden = still.hidden + moving.hidden;
  const ms = (v) => `${(v * 1000).toFixed(0)} ms`;
  console.log(
    `following the pointer for ${moving.wall.toFixed(1)} s: ours ${ms(app)} extra CPU (moving ${ms(moving.cpu[0])}, ` +
      `still ${ms(still.cpu[0])} at the same rate), bare-follow ${ms(floor)} (its extra over still ${ms(extra(1))}), ` +
      `ratio ${(app / floor).toFixed(2)}x (goal: at most 2x)` +
      (hidden ? ` - the pill was hidden at the end of ${hidden} of ${2 * CYCLES} cycles` : ''),
  );
  // The like-for-like floor: the same extra over still, of a bare WebKitGTK window.
  const web = extra(2);
  console.log(
    `following the pointer beside a bare WebKitGTK window: ours ${ms(app)} extra CPU, bare window ${ms(web)} ` +
      `(moving ${ms(moving.cpu[2])}, still ${ms(still.cpu[2])} at the same rate), ratio ${(app / web).toFixed(2)}x (goal: at most 1.3x)`,
  );
  await stopPids([bare.pid, bareWeb.pid, ...descendantsOf(bareWeb.pid), target.pid]);
  rmSync(dist, { recursive: true, force: true });
} finally {
  await desktop.stop();
}
