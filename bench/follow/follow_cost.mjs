// The cost of the pill following the pointer: the app's extra CPU time over
// 30 s while xdotool moves the pointer every 50 ms (less its CPU over 30 s
// with the pointer still), beside bare-follow doing the same on the same
// pointer in the same run.
//
//   node bench/follow/follow_cost.mjs --build DIR
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startDesktop } from '../../tests/e2e/harness/desktop.mjs';
import { start, stopPids } from '../../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../../tests/e2e/harness/poll.mjs';

const build = resolve(process.argv[process.argv.indexOf('--build') + 1] || 'build');
process.env.TROVIK_BUILD_DIR = build;
const PERIOD_MS = 30000;
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// User and system CPU seconds of a process, all its threads included.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}

async function cpuOver(pids, ms, during = async () => {}) {
  const before = pids.map(cpuSeconds);
  await Promise.all([sleep(ms), during()]);
  return pids.map((pid, i) => cpuSeconds(pid) - before[i]);
}

// The pointer on a circle away from where the pill rests, a step every 50 ms.
function movePointer(env, ms) {
  const args = [];
  for (let i = 0; i < ms / 50; i++) {
    const a = (i / 40) * 2 * Math.PI;
    args.push('mousemove', String(Math.round(800 + 300 * Math.cos(a))), String(Math.round(500 + 300 * Math.sin(a))), 'sleep', '0.05');
  }
  return new Promise((done) => spawn('xdotool', args, { env, stdio: 'ignore' }).once('exit', done));
}

const desktop = await startDesktop();
try {
  const env = desktop.env;
  const target = start(join(build, 'fakes/test-window'), ['follow target'], { env, logDir: desktop.dirs.logs });
  await pollUntil(async () => (await desktop.x.wmctrl('-l')).includes('follow target'));
  const overlay = desktop.page('overlay');
  await overlay.invoke('set_ai_active', { active: true });
  await overlay.invoke('hide_overlay');
  const id = Number((await desktop.x.xdotool('search', '--name', '^follow target$')).trim().split(/\s+/)[0]);
  await desktop.x.xdotool('windowactivate', '--sync', id);
  await desktop.x.xdotool('mousemove', 1060, 500);
  await sleep(150);
  await desktop.x.xdotool('mousemove', 1100, 500);
  await desktop.waitMapped('overlay');

  const bare = start(join(build, 'bench/bare-follow'), [], { env, logDir: desktop.dirs.logs });
  await sleep(500);
  const pids = [desktop.appPid, bare.pid];
  const still = await cpuOver(pids, PERIOD_MS);
  const moving = await cpuOver(pids, PERIOD_MS, () => movePointer(env, PERIOD_MS));
  const following = (await desktop.x.info(await desktop.xWindow('overlay'))).mapped;
  const [app, floor] = [moving[0] - still[0], moving[1] - still[1]];
  console.log(`following the pointer, extra CPU over 30 s: ours ${app.toFixed(2)} s, bare-follow ${floor.toFixed(2)} s, ` +
    `ratio ${(app / Math.max(floor, 0.01)).toFixed(2)}x (goal: at most 2x)${following ? '' : ' - the pill stopped following'}`);
  await stopPids([bare.pid, target.pid]);
} finally {
  await desktop.stop();
}
