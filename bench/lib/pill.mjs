// The pill shown by a real dwell: a test window focused, the assistant on,
// the pointer moved once and left to rest beside it. The main window is
// hidden first: a window sliding over it makes it repaint what it uncovers,
// which would count against the app whatever window slides.
import { join } from 'node:path';
import { start } from '../../tests/e2e/harness/processes.mjs';
import { pollUntil, sleep } from '../../tests/e2e/harness/poll.mjs';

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
