// The pill shown by a real dwell: a test window focused, the assistant on,
// the pointer moved once and left to rest beside it. The main window is
// hidden first: a window sliding over it makes it repaint what it uncovers,
// which would count against the app whatever window slides.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from '../../tests/e2e/harness/desktop.mjs';
import { startBackend } from '../../tests/e2e/harness/fake_backend.mjs';
import { start } from '../../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../../tests/e2e/harness/poll.mjs';
import { BENCH_USER, SETTINGS_SHOWN } from './apps.mjs';

// The app signed in, as a returning user is, on the fake backend (on the e2e
// build's fixed port: run on a loopback of its own) with its main window on
// the settings view, where nothing moves, as the other CPU figures have it.
// `stop()` ends both.
export async function signedInDesktop() {
  const desktop = await startDesktop({ launch: false });
  mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
  writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-bench', user: BENCH_USER }));
  const backend = await startBackend(desktop, [
    { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: BENCH_USER }, times: 0 },
    { path: '/api/*', status: 200, body: {}, times: 0 },
  ]);
  await desktop.launchApp();
  await pollUntil(() => desktop.page('main').exec(new Function(SETTINGS_SHOWN)), { timeout: 60000, what: 'the settings view' });
  const stop = desktop.stop.bind(desktop);
  desktop.stop = async () => {
    await stop();
    await backend.stop();
  };
  return desktop;
}

export async function startTarget(desktop, build) {
  const target = start(join(build, 'fakes/test-window'), ['pill target'], { env: desktop.env, logDir: desktop.dirs.logs });
  await pollUntil(async () => (await desktop.x.wmctrl('-l')).includes('pill target'));
  await desktop.page('main').invoke('plugin:window|hide');
  await desktop.waitMapped('main', false);
  const overlay = desktop.page('overlay');
  await overlay.invoke('set_ai_active', { active: true });
  await overlay.invoke('hide_overlay');
  const id = Number((await desktop.x.xdotool('search', '--name', '^pill target$')).trim().split(/\s+/)[0]);
  await desktop.x.xdotool('windowactivate', '--sync', id);
  return target;
}

// Rests the pointer at (x, y) after a move, until the dwell maps the pill;
// returns the overlay's X window.
export async function dwellAt(desktop, x, y) {
  await desktop.x.xdotool('mousemove', x - 40, y);
  await sleep(150);
  await desktop.x.xdotool('mousemove', x, y);
  await desktop.waitMapped('overlay');
  return desktop.xWindow('overlay');
}
