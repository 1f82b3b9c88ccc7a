// The ask-at-cursor overlay in the real app: the assistant switch, the pill
// at a resting pointer, its following, and the panel commands, with a test
// window focused and the pointer moved through XTEST.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { readFileSync } from 'node:fs';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { start, stopPids, isAlive } from './harness/processes.mjs';

const SCREEN = { width: 1600, height: 1000 };
const TARGET = 'hover target';

// Records the overlay page's events in window.__overlayEvents.
async function recordOverlayEvents(desktop) {
  await desktop.page('overlay').exec(async () => {
    window.__overlayEvents = [];
    if (window.__overlayListening) return null;
    window.__overlayListening = true;
    for (const name of ['hover-dwell', 'trigger-ask', 'ai-toast', 'ai-state'])
      await window.__TROVIK__.event.listen(name, (m) =>
        window.__overlayEvents.push({ name, payload: m.payload, keys: m.payload && Object.keys(m.payload) }),
      );
    return null;
  });
}

const overlayEvents = (desktop) => desktop.page('overlay').exec(() => window.__overlayEvents.splice(0));

async function invoke(desktop, command, args) {
  const reply = await desktop.page('overlay').invoke(command, args);
  if ('err' in reply) throw new Error(`${command}: ${reply.err}`);
  return reply.ok;
}

async function focusTarget(desktop) {
  const id = Number((await desktop.x.xdotool('search', '--name', `^${TARGET}$`)).trim().split(/\s+/)[0]);
  await desktop.x.xdotool('windowactivate', '--sync', id);
  await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: 'the test window to take the focus' });
}

// Moves the pointer in a few steps to (x, y) and lets it rest there.
async function moveAndRest(desktop, x, y) {
  await desktop.x.xdotool('mousemove', x - 40, y - 40);
  await sleep(120);
  await desktop.x.xdotool('mousemove', x, y);
}

async function overlayGeometry(desktop) {
  return desktop.x.info(await desktop.xWindow('overlay'));
}

async function waitDwell(desktop, x, y) {
  const events = await pollUntil(
    async () => {
      // An earlier rest (before the pointer got here) may have fired too.
      const got = await desktop
        .page('overlay')
        .exec(() => window.__overlayEvents.filter((e) => e.name === 'hover-dwell'));
      const here = got.filter((e) => e.payload.x === x && e.payload.y === y);
      return here.length > 0 && here;
    },
    { what: `a hover-dwell at ${x},${y}` },
  );
  await overlayEvents(desktop);
  return events;
}

describe('ask-at-cursor overlay', { timeout: 400000 }, () => {
  let desktop, target;
  before(async () => {
    desktop = await startDesktop();
    target = start(join(dirname(desktop.binary), 'fakes/test-window'), [TARGET], {
      env: desktop.env,
      logDir: desktop.dirs.logs,
    });
    await pollUntil(async () => (await desktop.x.wmctrl('-l')).includes(TARGET), { what: 'the test window' });
    await recordOverlayEvents(desktop);
  });
  after(async () => {
    if (target && isAlive(target.pid)) await stopPids([target.pid]);
    await desktop?.stop();
  });

  it('window_frame answers false; wrong argument types are refused before the body', async () => {
    assert.deepEqual(await desktop.page('main').invoke('window_frame', { dark: true }), { ok: false });
    assert.deepEqual(await desktop.page('main').invoke('window_frame', { dark: false }), { ok: false });
    for (const [command, args] of [
      ['window_frame', { dark: 'yes' }],
      ['overlay_pill_size', { width: 'wide', height: 54 }],
      ['set_ai_active', {}],
      ['expand_overlay', { width: 'big' }],
    ]) {
      const reply = await desktop.page('overlay').invoke(command, args);
      assert.ok('err' in reply, `${command} ${JSON.stringify(args)}: ${JSON.stringify(reply)}`);
    }
  });

  it('switching on shows the 200×56 notice beside the pointer; toggling twice comes back', async () => {
    await desktop.x.xdotool('mousemove', 300, 300);
    assert.equal(await invoke(desktop, 'set_ai_active', { active: true }), true);
    const notice = await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.mapped && g.width === 200 && g.height === 56 && g;
    }, { what: 'the 200×56 notice' });
    assert.deepEqual([notice.x, notice.y], [312, 316]);
    const events = await pollUntil(async () => {
      const got = await desktop.page('overlay').exec(() => window.__overlayEvents.slice());
      return got.length >= 2 && got;
    });
    assert.deepEqual(events.map((e) => e.name), ['ai-toast', 'ai-state']);
    assert.equal((await overlayGeometry(desktop)).mapped, true, 'the notice stays after the next pass');
    assert.deepEqual(events.map((e) => e.payload), [true, true]);
    await overlayEvents(desktop);

    assert.equal(await invoke(desktop, 'toggle_ai_active'), false);
    await desktop.waitMapped('overlay', false);
    assert.equal(await invoke(desktop, 'toggle_ai_active'), true);
    assert.equal(await invoke(desktop, 'get_ai_active'), true);
    const prefs = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'window_prefs.json'), 'utf8'));
    assert.equal(prefs.ocella_on, true);
    await invoke(desktop, 'hide_overlay');
    await desktop.waitMapped('overlay', false);
    await overlayEvents(desktop);
  });

  it('a resting pointer over the focused test window shows the 54×54 pill at +12,+16, flipped near the edges', async () => {
    await focusTarget(desktop);
    for (const [x, y, want] of [
      [400, 300, [412, 316]],
      [SCREEN.width - 30, SCREEN.height - 30, [SCREEN.width - 30 - 54 - 16, SCREEN.height - 30 - 54 - 22]],
    ]) {
      await moveAndRest(desktop, x, y);
      const [dwell] = await waitDwell(desktop, x, y);
      assert.deepEqual(dwell.keys, ['x', 'y', 'context', 'element']);
      assert.deepEqual(dwell.payload.context, {
        x,
        y,
        window_title: TARGET,
        process_name: 'test-window',
        class_name: '',
      });
      assert.deepEqual(dwell.payload.element, { name: '', value: '', role: '', container: '', hwnd: 0 });
      assert.deepEqual([dwell.payload.x, dwell.payload.y], [x, y]);
      const pill = await pollUntil(async () => {
        const g = await overlayGeometry(desktop);
        return g.mapped && g.width === 54 && g.height === 54 && g.x === want[0] && g.y === want[1] && g;
      }, { what: `the pill at ${want}` });
      assert.ok(pill);
      // The page hides the pill after a while, as here.
      await invoke(desktop, 'hide_overlay');
      await desktop.waitMapped('overlay', false);
    }
  });

  it('the pill glides after a pointer moving away and lands exactly on target', async () => {
    await focusTarget(desktop);
    await moveAndRest(desktop, 500, 500);
    await waitDwell(desktop, 500, 500);
    await pollUntil(async () => (await overlayGeometry(desktop)).x === 512);
    // Away from the pill (up and left), in small steps the follow thread keeps up with.
    for (let i = 1; i <= 10; i++) {
      await desktop.x.xdotool('mousemove', 500 - 20 * i, 500 - 10 * i);
      await sleep(30);
    }
    const landed = await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.x === 312 && g.y === 416 && g;
    }, { what: 'the pill beside the pointer at 300,400' });
    assert.ok(landed.mapped);

    // Heading for the pill, close to it: it holds still.
    await desktop.x.xdotool('mousemove', 305, 405);
    await sleep(300);
    const still = await overlayGeometry(desktop);
    assert.deepEqual([still.x, still.y], [312, 416]);

    // A panel does not follow.
    await invoke(desktop, 'expand_overlay', {});
    await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.width === 420 && g.height === 360;
    }, { what: 'the 420×360 panel' });
    await desktop.x.xdotool('mousemove', 300, 300);
    await sleep(300);
    const panel = await overlayGeometry(desktop);
    assert.deepEqual([panel.x, panel.y], [312, 416]);
    await invoke(desktop, 'collapse_overlay');
    await desktop.waitMapped('overlay', false);
  });

  it('over our own main window nothing shows', async () => {
    const main = await desktop.xWindow('main');
    await desktop.x.xdotool('windowactivate', '--sync', main);
    await pollUntil(async () => (await desktop.x.activeWindow()) === main, { what: 'main to be focused' });
    await overlayEvents(desktop);
    await moveAndRest(desktop, 1000, 200);
    await sleep(1500);
    assert.deepEqual(await overlayEvents(desktop), []);
    assert.equal((await overlayGeometry(desktop)).mapped, false);
  });

  it('expand, collapse and hide shape the panel', async () => {
    await invoke(desktop, 'expand_overlay', {});
    let g = await pollUntil(async () => {
      const info = await overlayGeometry(desktop);
      return info.mapped && info.width === 420 && info.height === 360 && info;
    }, { what: 'the 420×360 panel' });
    await invoke(desktop, 'hide_overlay');
    await sleep(300);
    assert.equal((await overlayGeometry(desktop)).mapped, true, 'hide_overlay leaves a panel alone');

    // 100 px above the bottom, 560 high: pushed up to keep 48 px free.
    const id = await desktop.xWindow('overlay');
    await desktop.x.xdotool('windowmove', id, 300, SCREEN.height - 100);
    await pollUntil(async () => (await overlayGeometry(desktop)).y === SCREEN.height - 100);
    await invoke(desktop, 'expand_overlay', { width: 480, height: 560 });
    g = await pollUntil(async () => {
      const info = await overlayGeometry(desktop);
      return info.width === 480 && info.height === 560 && info.y === SCREEN.height - 560 - 48 && info;
    }, { what: 'the 480×560 panel kept on the monitor' });
    assert.equal(g.x, 300);

    await invoke(desktop, 'collapse_overlay');
    await desktop.waitMapped('overlay', false);
    g = await desktop.showWindow('overlay');
    assert.deepEqual([g.width, g.height], [380, 64], 'shown again at 380×64');
    await invoke(desktop, 'hide_overlay');
  });

  it('the ask shortcut with the assistant off opens the 440×380 panel with "trigger-ask"', async () => {
    await invoke(desktop, 'set_ai_active', { active: false });
    await focusTarget(desktop);
    await desktop.x.xdotool('mousemove', 200, 200);
    await overlayEvents(desktop);
    await desktop.x.xdotool('key', 'ctrl+shift+space');
    const g = await pollUntil(async () => {
      const info = await overlayGeometry(desktop);
      return info.mapped && info.width === 440 && info.height === 380 && info;
    }, { what: 'the 440×380 panel' });
    assert.deepEqual([g.x, g.y], [212, 216]);
    const events = await pollUntil(async () => {
      const got = (await desktop.page('overlay').exec(() => window.__overlayEvents.slice())).filter(
        (e) => e.name === 'trigger-ask',
      );
      return got.length && got;
    });
    assert.equal(events[0].payload.context.window_title, TARGET);
    assert.deepEqual([events[0].payload.x, events[0].payload.y], [200, 200]);
    await invoke(desktop, 'collapse_overlay');
  });

  it('the switch survives a restart', async () => {
    await invoke(desktop, 'set_ai_active', { active: true });
    await desktop.restartApp();
    assert.equal(await invoke(desktop, 'get_ai_active'), true);
    await invoke(desktop, 'set_ai_active', { active: false });
    await desktop.restartApp();
    assert.equal(await invoke(desktop, 'get_ai_active'), false);
  });
});
