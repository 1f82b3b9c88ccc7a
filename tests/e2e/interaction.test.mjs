// What a user does with the pointer and the window manager: dragging the
// undecorated main window by its drag region, and closing windows with the
// close shortcut on a desktop with a tray, which hides them and keeps their
// pages.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { LABELS } from './harness/window_table.mjs';
import { startTrayHost } from './harness/tray.mjs';

describe('pointer and window manager', { timeout: 300000 }, () => {
  let desktop, trayHost;
  before(async () => {
    desktop = await startDesktop({ launch: false });
    // Main is hidden to the tray only where a tray shows its icon.
    trayHost = await startTrayHost(desktop);
    await desktop.launchApp();
    await pollUntil(async () => (await desktop.page('main').invoke('tray_has_host')).ok === true, { what: 'the tray host to take the icon' });
  });
  after(async () => {
    await trayHost?.stop();
    await desktop?.stop();
  });

  // Records the page's view of the pointer buttons, to know a press has been handled.
  function recordButtons() {
    window.__e2eButtons = [];
    for (const type of ['mousedown', 'mouseup']) window.addEventListener(type, () => window.__e2eButtons.push(type), true);
    return null;
  }

  // A point of the page, inside the drag region or outside it, where nothing
  // interactive (a button, a link, a field) takes the press.
  function pressPoint(inRegion) {
    const interactive = 'button, a, input, select, textarea, [contenteditable], [role="button"]';
    const bar = document.querySelector('[data-trovik-drag-region]');
    const r = bar.getBoundingClientRect();
    const ys = inRegion ? [r.top + r.height / 2] : [r.bottom + 120, r.bottom + 240, window.innerHeight - 60];
    for (const y of ys)
      for (let x = 10; x < window.innerWidth - 10; x += 7) {
        const el = document.elementFromPoint(x, y);
        if (!el || el.closest(interactive)) continue;
        if (Boolean(el.closest('[data-trovik-drag-region]')) === inRegion) return { x: Math.round(x), y: Math.round(y) };
      }
    return null;
  }

  // [what, press inside the drag region]
  const DRAGS = [
    ['a press in the page outside the drag region does not move the window', false],
    ['a press on the drag region moves the window with the pointer', true],
  ];
  for (const [what, moves] of DRAGS) {
    it(what, async () => {
      const page = desktop.page('main');
      assert.ok(await page.exec(() => document.querySelector('#titlebar[data-trovik-drag-region]') !== null), 'main has its #titlebar drag region');
      const at = await page.exec(pressPoint, moves);
      assert.ok(at, 'a free point to press');

      await page.exec(recordButtons);
      const id = await desktop.xWindow('main');
      await desktop.x.xdotool('windowactivate', '--sync', id);
      const start = await desktop.x.info(id);
      const offset = { x: 150, y: 90 };
      await desktop.x.xdotool('mousemove', start.x + at.x, start.y + at.y);
      await desktop.x.xdotool('mousedown', 1);
      await pollUntil(() => page.exec(() => window.__e2eButtons.includes('mousedown')), { what: 'the page to see the press' });
      // The press asks the window manager for a move; a round trip through the
      // same channel means the request has been made before the pointer moves.
      assert.deepEqual(await page.invoke('plugin:app|version'), { ok: '0.2.26' });
      await sleep(300);
      for (let step = 1; step <= 10; step++) {
        await desktop.x.xdotool('mousemove', start.x + at.x + (offset.x * step) / 10, start.y + at.y + (offset.y * step) / 10);
        await sleep(20);
      }
      await desktop.x.xdotool('mouseup', 1);
      if (moves) {
        // The window follows the pointer from where the move began: the whole
        // offset, or most of it should the window manager have begun late.
        await pollUntil(async () => {
          const now = await desktop.x.info(id);
          const [dx, dy] = [now.x - start.x, now.y - start.y];
          return dx >= offset.x / 2 && dx <= offset.x && dy >= offset.y / 2 && dy <= offset.y && Math.abs(dx / offset.x - dy / offset.y) < 0.2;
        }, { what: `main to move by about ${offset.x},${offset.y} from ${start.x},${start.y}` });
      } else {
        await pollUntil(() => page.exec(() => window.__e2eButtons.includes('mouseup')), { what: 'the page to see the release' });
        assert.deepEqual(await page.invoke('plugin:app|version'), { ok: '0.2.26' });
        const now = await desktop.x.info(id);
        assert.deepEqual({ x: now.x, y: now.y }, { x: start.x, y: start.y });
      }
      assert.equal((await desktop.x.info(id)).width, start.width, 'a move does not resize');
    });
  }

  // A quick click: the page's ask for a move comes once the button is up.
  it('a move asked after the press is over leaves the window where it is', async () => {
    const page = desktop.page('main');
    const id = await desktop.xWindow('main');
    await desktop.x.xdotool('windowactivate', '--sync', id);
    const start = await desktop.x.info(id);
    await desktop.x.xdotool('mousemove', start.x + 200, start.y + 15);
    for (const cmd of ['start_dragging', 'start_resize_dragging']) {
      assert.deepEqual(await page.invoke(`plugin:window|${cmd}`, cmd === 'start_dragging' ? {} : { value: 'SouthEast' }), { ok: null });
    }
    await sleep(300);
    await desktop.x.xdotool('mousemove', start.x + 300, start.y + 115);
    await sleep(500);
    const now = await desktop.x.info(id);
    assert.deepEqual([now.x, now.y, now.width, now.height], [start.x, start.y, start.width, start.height]);
  });

  // [window, how it is closed, the window that shows it again]
  const CLOSES = [
    ...LABELS.map((label) => [label, 'alt+F4', label === 'main' ? 'scrivo' : 'main']),
    ['main', 'wmctrl -c (a close request from a pager)', 'overlay'],
  ];
  for (const [label, how, other] of CLOSES) {
    it(`${label} closed with ${how} is hidden, not destroyed, and keeps its page`, async () => {
      const page = desktop.page(label);
      await desktop.showWindow(label);
      const id = await desktop.xWindow(label);
      const marker = `kept-${label}-${Math.random()}`;
      await page.exec((m) => {
        window.__e2eMarker = m;
        return null;
      }, marker);

      if (how === 'alt+F4') {
        await desktop.x.xdotool('windowactivate', '--sync', id);
        await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: `${label} to have the focus` });
        await desktop.x.xdotool('key', '--clearmodifiers', 'alt+F4');
      } else {
        await desktop.x.wmctrl('-i', '-c', id);
      }
      // Hidden: unmapped, yet the same X window still exists (xwininfo fails on a destroyed one).
      await desktop.waitMapped(label, false);
      assert.equal((await desktop.x.info(id)).mapped, false);
      assert.deepEqual(await page.invoke('plugin:window|is_visible'), { ok: false });

      // Shown again from another window's page, with its page as it was.
      assert.deepEqual(await desktop.page(other).invoke('plugin:window|show', { label }), { ok: null });
      await desktop.waitMapped(label, true);
      assert.equal(await page.exec(() => window.__e2eMarker), marker);
    });
  }
});
