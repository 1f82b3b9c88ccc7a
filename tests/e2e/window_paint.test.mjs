// The transparent overlay and copilot windows on a screen with and without
// a compositing manager (xcompmgr), read back from the X screen itself.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { check, start, stopPids, isAlive } from './harness/processes.mjs';

const PANEL = [13, 18, 32];
const SPOT = { x: 600, y: 400 };

// The screen's pixel at (x, y) as [r, g, b].
async function pixel(desktop, x, y) {
  const out = await check('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { env: desktop.env });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split('\n')[1] ?? '');
  return m && [Number(m[1]), Number(m[2]), Number(m[3])];
}

describe('transparent windows with and without compositing', { timeout: 300000 }, () => {
  let desktop, compositor;
  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    if (compositor && isAlive(compositor.pid)) await stopPids([compositor.pid]);
    await desktop?.stop();
  });

  // Shows the window at SPOT and waits until its top-left corner, which its
  // page leaves clear, reads `want`.
  async function cornerReads(label, want, what) {
    const id = await desktop.xWindow(label);
    await desktop.showWindow(label);
    await desktop.x.xdotool('windowmove', id, SPOT.x, SPOT.y);
    await pollUntil(async () => {
      const g = await desktop.x.info(id);
      return g.x === SPOT.x && g.y === SPOT.y;
    }, { what: `${label} at ${SPOT.x},${SPOT.y}` });
    await pollUntil(async () => JSON.stringify(await pixel(desktop, SPOT.x + 1, SPOT.y + 1)) === JSON.stringify(want), {
      what: `${label}'s corner to show ${what}`,
    });
    await desktop.page(label).invoke('plugin:window|hide');
    await desktop.waitMapped(label, false);
  }

  for (const label of ['overlay', 'copilot']) {
    it(`${label}: the screen beneath shows through with a compositor; without one, the panel colour`, async () => {
      const beneath = await pixel(desktop, SPOT.x + 1, SPOT.y + 1);
      assert.notDeepEqual(beneath, PANEL);
      compositor = start('xcompmgr', [], { env: desktop.env, logDir: desktop.dirs.logs });
      await cornerReads(label, beneath, 'the screen beneath');
      await stopPids([compositor.pid]);
      await cornerReads(label, PANEL, 'the panel colour');
    });
  }
});
