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
import { startBackend } from './harness/fake_backend.mjs';
import { clipboard } from './harness/clients.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, stepFails } from './harness/agent.mjs';

const SCREEN = { width: 1600, height: 1000 };
const TARGET = 'hover target';
const XTERM = 'xterm target';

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

// The "surface-theme" events since the call, in window.__themes.
async function recordThemes(desktop) {
  await desktop.page('overlay').exec(async () => {
    window.__themes = [];
    if (!window.__themeListening) {
      window.__themeListening = true;
      await window.__TROVIK__.event.listen('surface-theme', (m) => window.__themes.push(m.payload));
    }
    return null;
  });
}
const themes = (desktop) => desktop.page('overlay').exec(() => window.__themes.slice());

// Glides the pointer to (x, y) in steps small enough for the pill to follow.
async function glide(desktop, from, to, steps = 10) {
  for (let i = 1; i <= steps; i++) {
    await desktop.x.xdotool('mousemove', Math.round(from[0] + ((to[0] - from[0]) * i) / steps), Math.round(from[1] + ((to[1] - from[1]) * i) / steps));
    await sleep(30);
  }
}

const triggerAsks = async (desktop) =>
  (await desktop.page('overlay').exec(() => window.__overlayEvents.slice())).filter((e) => e.name === 'trigger-ask');

async function invoke(desktop, command, args) {
  const reply = await desktop.page('overlay').invoke(command, args);
  if ('err' in reply) throw new Error(`${command}: ${reply.err}`);
  return reply.ok;
}

async function hidePill(desktop) {
  await invoke(desktop, 'hide_overlay');
  await desktop.waitMapped('overlay', false);
}

async function focus(desktop, id, what) {
  await desktop.x.xdotool('windowactivate', '--sync', id);
  await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: `${what} to take the focus` });
}

async function focusTarget(desktop) {
  const id = Number((await desktop.x.xdotool('search', '--name', `^${TARGET}$`)).trim().split(/\s+/)[0]);
  await focus(desktop, id, 'the test window');
}

// Over our own window no dwell comes.
const focusMain = async (desktop) => focus(desktop, await desktop.xWindow('main'), 'main');

// Moves the pointer in a few steps to (x, y) and lets it rest there.
async function moveAndRest(desktop, x, y) {
  await desktop.x.xdotool('mousemove', x - 40, y - 40);
  await sleep(120);
  await desktop.x.xdotool('mousemove', x, y);
}

async function overlayGeometry(desktop) {
  return desktop.x.info(await desktop.xWindow('overlay'));
}

// The smallest size the window manager lets the overlay have, "W by H".
async function overlayMinimum(desktop) {
  const hints = await desktop.x.property(await desktop.xWindow('overlay'), 'WM_NORMAL_HINTS');
  return /minimum size: (\d+ by \d+)/.exec(hints ?? '')?.[1];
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
    // With the test window focused, a pointer resting here would also bring
    // a dwell soon after switching on.
    await focusMain(desktop);
    await desktop.x.xdotool('mousemove', 300, 300);
    assert.equal(await invoke(desktop, 'set_ai_active', { active: true }), true);
    // The page hides its notice after 2.2 s, which a busy machine may pass
    // before it looks: the size and place stay.
    const notice = await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.width === 200 && g.height === 56 && g;
    }, { what: 'the 200×56 notice' });
    assert.deepEqual([notice.x, notice.y], [312, 316]);
    const events = await pollUntil(async () => {
      const got = await desktop.page('overlay').exec(() => window.__overlayEvents.slice());
      return got.length >= 2 && got;
    });
    assert.deepEqual(events.map((e) => e.name), ['ai-toast', 'ai-state']);
    assert.deepEqual(events.map((e) => e.payload), [true, true]);
    assert.equal(await desktop.page('overlay').exec(() => document.getElementById('toast').textContent), 'Nolari Ocella on');
    await desktop.waitMapped('overlay', false);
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
    await focusMain(desktop);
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

  it('a pointer resting on a pill that followed it leaves the pill where it is', async () => {
    await hidePill(desktop);
    await focusTarget(desktop);
    await moveAndRest(desktop, 900, 500);
    await waitDwell(desktop, 900, 500);
    await glide(desktop, [900, 500], [800, 450]);
    // The pill lands beside the resting pointer, which dwells there too.
    await waitDwell(desktop, 800, 450);
    await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.x === 812 && g.y === 466;
    }, { what: 'the pill beside the pointer at 800,450' });
    // Onto the pill's far corner (a new spot for a dwell), and rest there
    // well past the dwell time.
    await desktop.x.xdotool('mousemove', 860, 515);
    await sleep(1500);
    const g = await overlayGeometry(desktop);
    assert.deepEqual([g.mapped, g.x, g.y], [true, 812, 466]);
    const dwells = (await overlayEvents(desktop)).filter((e) => e.name === 'hover-dwell');
    assert.deepEqual(dwells.map((e) => [e.payload.x, e.payload.y]), []);
    await hidePill(desktop);
  });

  it('a dwell where the shown pill still covers the spot keeps the theme; one elsewhere samples again', async () => {
    await hidePill(desktop);
    await focusTarget(desktop);
    await recordThemes(desktop);
    await moveAndRest(desktop, 700, 250);
    await waitDwell(desktop, 700, 250);
    // The theme of a placement is sent before its "hover-dwell".
    assert.equal((await themes(desktop)).length, 1);
    await glide(desktop, [700, 250], [760, 250], 6);
    await waitDwell(desktop, 760, 250);
    assert.equal((await themes(desktop)).length, 1, 'sampled over its own pill');
    // Hidden, the next one samples again.
    await hidePill(desktop);
    await moveAndRest(desktop, 1200, 800);
    await waitDwell(desktop, 1200, 800);
    assert.equal((await themes(desktop)).length, 2);
    await hidePill(desktop);
  });

  it('a hide sent beside an expand never leaves the panel hidden', async () => {
    for (let round = 0; round < 6; round++) {
      await Promise.all([invoke(desktop, 'hide_overlay'), invoke(desktop, 'expand_overlay', {})]);
      assert.equal((await overlayGeometry(desktop)).mapped, true, `round ${round}`);
      await invoke(desktop, 'collapse_overlay');
      await desktop.waitMapped('overlay', false);
    }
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

  it('switch changes sent together remember the value they leave', async () => {
    const prefs = () => JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'window_prefs.json'), 'utf8')).ocella_on;
    await focusMain(desktop);
    for (const calls of [
      [['toggle_ai_active'], ['toggle_ai_active']],
      [['set_ai_active', { active: true }], ['set_ai_active', { active: false }]],
      [['toggle_ai_active'], ['toggle_ai_active'], ['toggle_ai_active']],
      [['set_ai_active', { active: false }], ['set_ai_active', { active: true }]],
    ]) {
      await Promise.all(calls.map(([command, args]) => invoke(desktop, command, args)));
      const on = await invoke(desktop, 'get_ai_active');
      assert.equal(prefs(), on, JSON.stringify(calls));
    }
    await invoke(desktop, 'set_ai_active', { active: false });
    await desktop.waitMapped('overlay', false);
  });

  it('a second ask press, with the overlay focused, still asks about the window the first one did', async () => {
    await focusTarget(desktop);
    await desktop.x.xdotool('mousemove', 250, 250);
    await overlayEvents(desktop);
    const overlay = await desktop.xWindow('overlay');
    await desktop.x.xdotool('key', 'ctrl+shift+space');
    await pollUntil(async () => (await triggerAsks(desktop)).length === 1, { what: 'the first trigger-ask' });
    await pollUntil(async () => (await desktop.x.activeWindow()) === overlay, { what: 'the overlay to take the focus' });
    await desktop.x.xdotool('key', 'ctrl+shift+space');
    const asks = await pollUntil(async () => {
      const got = await triggerAsks(desktop);
      return got.length === 2 && got;
    }, { what: 'the second trigger-ask' });
    assert.deepEqual(asks.map((e) => [e.payload.context.window_title, e.payload.context.process_name]), [
      [TARGET, 'test-window'],
      [TARGET, 'test-window'],
    ]);
    await invoke(desktop, 'collapse_overlay');
    await desktop.waitMapped('overlay', false);
  });

  it('the switch survives a restart', async () => {
    await invoke(desktop, 'set_ai_active', { active: true });
    await desktop.restartApp();
    assert.equal(await invoke(desktop, 'get_ai_active'), true);
    await invoke(desktop, 'set_ai_active', { active: false });
    await desktop.restartApp();
    assert.equal(await invoke(desktop, 'get_ai_active'), false);
  });

  it('right after a start, an ask press over our own focused window asks about the window under the pointer', async () => {
    const target = await desktop.x.windowTitled(TARGET);
    const t = await desktop.x.info(target);
    const main = await desktop.xWindow('main');
    await desktop.x.xdotool('windowmove', main, t.x + t.width + 40, t.y + t.height + 40);
    await focusMain(desktop);
    await recordOverlayEvents(desktop);
    await desktop.x.xdotool('mousemove', t.x + 100, t.y + 60);
    await desktop.x.xdotool('key', 'ctrl+shift+space');
    const [ask] = await pollUntil(async () => {
      const got = await triggerAsks(desktop);
      return got.length === 1 && got;
    }, { what: 'the trigger-ask' });
    assert.deepEqual([ask.payload.context.window_title, ask.payload.context.process_name], [TARGET, 'test-window']);
    await invoke(desktop, 'collapse_overlay');
  });
});

// The overlay page itself: the pill and its bot, the panel's plain ask and
// its answer's actions, and an agent task run from the panel.
describe('ask-at-cursor overlay page', { timeout: 400000 }, () => {
  let desktop, target, backend;
  const page = () => desktop.page('overlay');
  const chatReply = (body, extra = {}) => ({ method: 'POST', path: '/api/chat', status: 200, body, ...extra });
  const chatBodies = async () =>
    (await backend.requests()).filter((r) => r.path === '/api/chat').map((r) => JSON.parse(r.body));

  // Rests the pointer over the focused test window until the page shows its pill.
  // A pill left shown would follow the pointer there, and a rest on the pill
  // itself shows nothing new.
  async function showPill(x, y) {
    await hidePill(desktop);
    await focusTarget(desktop);
    await moveAndRest(desktop, x, y);
    await waitDwell(desktop, x, y);
    return pollUntil(
      () => page().exec(() => {
        const pill = document.getElementById('pill');
        return !pill.hidden && { title: pill.title, context: document.getElementById('pill-context').textContent };
      }),
      { what: 'the pill in the page' },
    );
  }

  // Whether the bot in the pill has drawn anything.
  const pillBotDrawn = () =>
    page().exec(() => {
      const canvas = document.querySelector('#pill-bot canvas');
      if (!canvas || !canvas.width) return false;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
      return false;
    });

  async function ask(text) {
    await page().exec((t) => {
      const input = document.getElementById('question');
      input.value = t;
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      return null;
    }, text);
  }

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    target = start(join(dirname(desktop.binary), 'fakes/test-window'), [TARGET], { env: desktop.env, logDir: desktop.dirs.logs });
    await pollUntil(async () => (await desktop.x.wmctrl('-l')).includes(TARGET), { what: 'the test window' });
    await invoke(desktop, 'set_ai_active', { active: true });
    await recordOverlayEvents(desktop);
  });
  after(async () => {
    if (target && isAlive(target.pid)) await stopPids([target.pid]);
    await desktop?.stop();
    await backend?.stop();
  });

  it('the pill shows beside the pointer with its bot drawn, named after the window, sized by the stored bot', async () => {
    const shown = await showPill(400, 300);
    assert.deepEqual(shown, { title: 'Ask Nolari about Test-window · hover target', context: 'about Test-window · hover target' });
    await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.mapped && g.width === 54 && g.height === 54;
    }, { what: 'the 54×54 pill window' });
    await pollUntil(pillBotDrawn, { what: 'the pill bot to draw' });

    // A bot stored elsewhere resizes the next pill: large, without its bubble.
    await desktop.page('main').exec(() => {
      localStorage.setItem('trovik-ocella-bot', JSON.stringify({ size: 'l', bubble: false }));
      return null;
    });
    await invoke(desktop, 'hide_overlay');
    await showPill(600, 400);
    await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.mapped && g.width === 50 && g.height === 50;
    }, { what: 'the 50×50 pill window' });
    assert.equal(await page().exec(() => document.body.classList.contains('bot-bubble')), false);

    // A look changed in the main window repaints the overlay at once.
    await desktop.page('main').exec(() => {
      localStorage.removeItem('trovik-ocella-bot');
      localStorage.setItem('trovik-ocella-look', JSON.stringify({ alpha: 40, shine: false }));
      return null;
    });
    const look = await pollUntil(() =>
      page().exec(() => {
        const b = document.body;
        return b.style.getPropertyValue('--ocella-a') === '0.4' && { flat: b.classList.contains('ocella-flat'), halo: b.classList.contains('ocella-halo') };
      }),
    );
    assert.deepEqual(look, { flat: true, halo: true });
  });

  it('a click opens the panel; a question is asked about the hovered window and its answer renders as text and markup', async () => {
    const answer = [
      'Here:',
      '| a | b |',
      '|---|---|',
      '| 1 | 2 |',
      '',
      '1. one',
      '2. two',
      '',
      '```sh',
      'ls -l',
      '```',
      '<img src=x onerror="window.__xss = 1">',
    ].join('\n');
    await backend.script([...signInReplies(), chatReply({ success: true, text: answer, conversationId: 'c-9' }, { delay_ms: 2500 }), ...fallbackReplies()]);
    await showPill(500, 350);
    // The pill is below the window's minimum, which comes back with the panel.
    assert.equal(await overlayMinimum(desktop), '54 by 40');
    await page().exec(() => (document.getElementById('pill').click(), null));
    await pollUntil(async () => {
      const g = await overlayGeometry(desktop);
      return g.mapped && g.width === 480 && g.height >= 132;
    }, { what: 'the panel window sized to its content' });
    await pollUntil(async () => (await overlayMinimum(desktop)) === '200 by 40', { what: 'the minimum size back' });
    assert.equal(await page().exec(() => document.getElementById('panel-app').textContent), 'Test-window · hover target');

    // "@scr" and Enter attach the screen.
    await page().exec(() => {
      const input = document.getElementById('question');
      input.value = '@scr';
      input.dispatchEvent(new Event('input'));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      return null;
    });
    assert.equal(await page().exec(() => document.getElementById('chips').textContent.includes('Screen')), true);
    await ask('what is this?');
    // The thinking orb draws while the answer is awaited.
    const orbDrawn = await pollUntil(() =>
      page().exec(() => {
        const canvas = document.querySelector('#thinking-orb canvas');
        if (document.getElementById('thinking').hidden || !canvas || !canvas.width) return false;
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
        return false;
      }),
      { what: 'the thinking orb to draw' },
    );
    assert.ok(orbDrawn);
    const rendered = await pollUntil(() =>
      page().exec(() => {
        const body = document.querySelector('#agent-log .turn-body');
        return body && body.querySelector('.answer-actions') && {
          cells: [...body.querySelectorAll('td')].map((c) => c.textContent),
          items: body.querySelectorAll('ol li').length,
          // Drawn with its numbers, and room for them beside the items.
          numbers: (({ listStyleType, listStylePosition, paddingLeft }) => listStyleType === 'decimal' && (listStylePosition === 'inside' || parseFloat(paddingLeft) >= 12))(getComputedStyle(body.querySelector('ol'))),
          code: body.querySelector('pre code')?.textContent,
          img: body.querySelector('img') !== null,
          shownAsText: body.textContent.includes('<img src=x'),
          xss: window.__xss ?? null,
          thinking: document.getElementById('thinking').hidden,
        };
      }),
      { what: 'the rendered answer' },
    );
    assert.deepEqual(rendered, { cells: ['1', '2'], items: 2, numbers: true, code: 'ls -l', img: false, shownAsText: true, xss: null, thinking: true });
    const [body] = await chatBodies();
    assert.match(body.userText, /Application: test-window\nWindow: hover target\nCursor position: \(500, 350\)/);
    assert.match(body.userText, /asks: what is this\?$/);
    assert.equal(body.webSearchNeeded, false);
    const png = Buffer.from(body.imageDataUrl.split(',')[1], 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [SCREEN.width, SCREEN.height], 'the whole screen');
    assert.ok(!body.userText.includes('[ATTACHED BY THE USER]'), 'a screen chip gives no text');

    // Copy puts the answer's text on the clipboard, as another client reads it.
    await page().exec(() => (document.querySelector('#agent-log [data-action="copy"]').click(), null));
    await pollUntil(() => page().exec(() => document.querySelector('#agent-log [data-action="copy"]').textContent === 'Copied'));
    const copied = await clipboard(desktop);
    assert.match(copied, /^Here:/);
    assert.match(copied, /ls -l/);
  });

  it('in Auto mode a task runs as "overlay:1": its steps fill the summary, its answer lands in the thread; other runs change nothing', async () => {
    await backend.script([...signInReplies(), call(['remember', { text: 'the photos' }]), { ...say('Renamed them all.'), times: 0 }, ...fallbackReplies()]);
    await recordProgressInOverlay(desktop);
    await ask('rename my holiday photos');
    const done = await pollUntil(
      () =>
        page().exec(() => {
          const turns = document.querySelectorAll('#agent-log .turn');
          const turn = turns[turns.length - 1];
          const label = turn?.querySelector('.run-label')?.textContent;
          return label === 'Done' && {
            question: turn.querySelector('.turn-q').textContent,
            steps: [...turn.querySelectorAll('.step')].map((s) => s.className),
            answer: turn.querySelector('.answer-block .answer-text')?.textContent,
            sources: [...new Set(window.__overlayProgress.map((p) => p.source))],
            stop: document.getElementById('btn-ask').classList.contains('stop'),
          };
        }),
      { what: 'the task to finish', timeout: 60000 },
    );
    assert.equal(done.question, 'rename my holiday photos');
    assert.ok(done.steps.length > 0, JSON.stringify(done.steps));
    assert.equal(done.answer, 'Renamed them all.');
    assert.deepEqual(done.sources, ['overlay:1']);
    assert.equal(done.stop, false);

    // Progress of another source adds nothing to the finished summary.
    const before = await page().exec(() => document.querySelectorAll('#agent-log .step').length);
    await desktop.page('main').exec(() =>
      window.__TROVIK__.event.emit('agent-progress', { source: 'main', kind: 'tool', message: 'elsewhere', request_id: null }).then(() => null),
    );
    await sleep(300);
    assert.equal(await page().exec(() => document.querySelectorAll('#agent-log .step').length), before);
  });

  it('history lists the fake\'s conversations with cleaned titles; a pick sets the conversation and shows its transcript', async () => {
    const at = new Date(Date.now() - 5 * 3600 * 1000).toISOString();
    await backend.script([
      ...signInReplies(),
      {
        method: 'GET',
        path: '/api/history/conversations/c-old/messages*',
        status: 200,
        body: { messages: [
          { id: 'm1', role: 'user', content: '[ZUVAVEZ HOVER CONTEXT]\nApplication: files\nThe user is hovering over this on their screen and asks: what is this folder?', created_at: at },
          { id: 'm2', role: 'assistant', content: 'Your **photos**.', created_at: at },
        ] },
        times: 0,
      },
      {
        method: 'GET',
        path: '/api/history/conversations*',
        status: 200,
        body: { conversations: [
          { id: 'c-old', title: 'The user is hovering over this on their screen and asks: what is this folder?', app: 'zuvavez', kind: 'chat', created_at: at, updated_at: at, message_count: 2 },
        ] },
        times: 0,
      },
      ...fallbackReplies(),
    ]);
    await page().exec(() => (document.getElementById('btn-history').click(), null));
    const items = await pollUntil(() =>
      page().exec(() => {
        const list = [...document.querySelectorAll('.history-item')];
        return list.length > 0 && list.map((b) => [b.querySelector('.history-title').textContent, b.querySelector('.history-time').textContent]);
      }),
      { what: 'the history list' },
    );
    assert.deepEqual(items, [['what is this folder?', '5h ago']]);
    await page().exec(() => (document.querySelector('.history-item').click(), null));
    const transcript = await pollUntil(() =>
      page().exec(() => {
        const rows = [...document.querySelectorAll('#answer .msg')];
        return rows.length > 0 && rows.map((r) => r.innerText.replace(/\s+/g, ' ').trim());
      }),
      { what: 'the transcript' },
    );
    assert.deepEqual(transcript, ['You what is this folder?', 'Nolari Your photos.']);
    const paths = (await backend.requests()).map((r) => r.path);
    assert.ok(paths.includes('/api/history/conversations/c-old/messages'), JSON.stringify(paths));
    // The next question continues that conversation.
    await ask('and the one next to it?');
    const [next] = await pollUntil(async () => {
      const bodies = await chatBodies();
      return bodies.length > 0 && bodies;
    }, { what: 'the next question at the backend' });
    assert.equal(next.conversationId, 'c-old');
    await pollUntil(() => page().exec(() => document.getElementById('thinking').hidden), { what: 'the ask to end' });
  });

  it('the ask shortcut on the open panel keeps the thread, the typed text and a pinned question; only Enter on Allow approves', async () => {
    const lines = Array.from({ length: 40 }, (_, i) => `line ${i + 1} of the report`).join('\n');
    await backend.script([
      ...signInReplies(),
      call(['run_command', { command: `rm -rf ${join(desktop.dirs.home, 'scratch')}` }]),
      { ...say(`Removed it.\n\n${lines}`), times: 0 },
      ...fallbackReplies(),
    ]);
    const turnsBefore = await page().exec(() => document.querySelectorAll('#agent-log .turn').length);
    assert.ok(turnsBefore > 0);
    await ask('delete the scratch folder');
    const running = await pollUntil(
      () =>
        page().exec(() => {
          const head = document.querySelector('#agent-log .turn:last-child .run-head');
          const allow = document.querySelector('#confirm-host button');
          // The orb itself, drawn: a spinner in its place is no orb.
          const orb = head?.querySelector('.run-icon canvas');
          const drawn = orb?.width > 0 && orb.getContext('2d').getImageData(0, 0, orb.width, orb.height).data.some((v, i) => i % 4 === 3 && v > 0);
          return head && allow && drawn && {
            spinner: head.querySelector('.run-icon').classList.contains('spinner'),
            chevron: getComputedStyle(head.querySelector('.run-chevron')).transform !== 'none',
          };
        }),
      { what: 'the pinned question of the task with its orb drawn', timeout: 60000 },
    );
    assert.deepEqual(running, { spinner: false, chevron: true }, 'a drawn orb and an open chevron');

    // The user types in the input, then presses the ask shortcut again.
    await focus(desktop, await desktop.xWindow('overlay'), 'the overlay');
    await page().exec(() => (document.getElementById('question').focus(), null));
    await desktop.x.xdotool('type', '--delay', '20', 'keep this');
    await pollUntil(() => page().exec(() => document.getElementById('question').value === 'keep this'), { what: 'the typed text' });
    await overlayEvents(desktop);
    await desktop.x.xdotool('key', 'ctrl+shift+space');
    await pollUntil(
      () => page().exec(() => window.__overlayEvents.some((e) => e.name === 'trigger-ask')),
      { what: 'the ask shortcut to reach the page' },
    );
    const kept = await pollUntil(() =>
      page().exec(() => {
        const input = document.getElementById('question');
        return document.activeElement === input && {
          turns: document.querySelectorAll('#agent-log .turn').length,
          text: input.value,
          pinned: document.querySelectorAll('#confirm-host button').length,
          summary: !!document.querySelector('#agent-log .turn:last-child .run-summary'),
        };
      }),
      { what: 'the input focused again' },
    );
    assert.deepEqual(kept, { turns: turnsBefore + 1, text: 'keep this', pinned: 2, summary: true });

    // Enter in the input sends the line to the task and answers nothing.
    await desktop.x.xdotool('key', 'Return');
    await pollUntil(
      () => page().exec(() => [...document.querySelectorAll('.steer-line')].some((l) => l.textContent.endsWith('keep this'))),
      { what: 'the steering line' },
    );
    assert.equal(await page().exec(() => document.querySelectorAll('#confirm-host button').length), 2, 'still asking');

    // Enter on Allow approves. The question can render again after the
    // steering line, taking the focus with the old button: focus until it holds.
    await focus(desktop, await desktop.xWindow('overlay'), 'the overlay');
    await pollUntil(
      () =>
        page().exec(() => {
          const allow = document.querySelector('#confirm-host button');
          allow?.focus();
          return !!allow && document.activeElement === allow;
        }),
      { what: 'the Allow button focused' },
    );
    // The approval's line can be gone again by the next poll once the task
    // moves on: it is watched for from before the key.
    await page().exec(() => {
      const seen = () => document.querySelector('#confirm-host .confirm-text')?.textContent === '✅ Allowed - continuing…';
      window.__approvalSeen = false;
      const watch = new MutationObserver(() => {
        if (seen()) (window.__approvalSeen = true), watch.disconnect();
      });
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      return null;
    });
    await desktop.x.xdotool('key', 'Return');
    await pollUntil(() => page().exec(() => window.__approvalSeen), { what: 'the approval' });
    const finished = await pollUntil(
      () =>
        page().exec(() => {
          const turn = document.querySelector('#agent-log .turn:last-child');
          return turn.querySelector('.run-label').textContent === 'Done' && turn.querySelector('.answer-block') && {
            icon: turn.querySelector('.run-icon').textContent,
            orb: !!turn.querySelector('.run-icon canvas'),
            overflows: (({ scrollHeight, clientHeight }) => scrollHeight > clientHeight)(document.getElementById('agent-log')),
          };
        }),
      { what: 'the task to finish', timeout: 60000 },
    );
    assert.deepEqual(finished, { icon: '✓', orb: false, overflows: true });
    // The chevron turns back as the body closes, and the thread shows its end.
    await pollUntil(
      async () => {
        const seen = await page().exec(() => {
          const log = document.getElementById('agent-log');
          const chevron = document.querySelector('#agent-log .turn:last-child .run-chevron');
          return {
            chevron: getComputedStyle(chevron).transform,
            scroll: [log.scrollTop, log.clientHeight, log.scrollHeight],
            steer: [...document.querySelectorAll('.steer-line')].map((l) => l.textContent),
          };
        });
        const [top, height, whole] = seen.scroll;
        // Thrown, so that a timeout names what was last seen.
        if (seen.chevron !== 'none' || top + height < whole - 2) throw new Error(JSON.stringify(seen));
        return true;
      },
      { what: 'the thread scrolled to the final answer' },
    );
  });

  it('a question shown while the input is empty takes the focus on Allow, so Return approves; it shows the whole command', async () => {
    // A delete in the home folder, far from the start of a long command. Named
    // by its whole path: a delete right after a cd to the home folder is
    // refused, never asked.
    const remove = `rm -rf ${join(desktop.dirs.home, 'scratch-2')}`;
    const command = ['echo start &&', ...Array.from({ length: 30 }, (_, i) => `  echo step ${i + 1} &&`), `  ${remove}`].join('\n');
    await backend.script([
      ...signInReplies(),
      call(['run_command', { command }]),
      { ...say('Removed that one too.'), times: 0 },
      ...fallbackReplies(),
    ]);
    await recordProgressInOverlay(desktop);
    // The user's caret is in the empty input when the question comes.
    await focus(desktop, await desktop.xWindow('overlay'), 'the overlay');
    await page().exec(() => (document.getElementById('question').focus(), null));
    await ask('delete the second scratch folder');
    const asked = await pollUntil(
      () => page().exec(() => window.__overlayProgress.find((p) => p.kind === 'confirm')),
      { what: 'the question of the task', timeout: 60000 },
    );
    await pollUntil(
      () => page().exec(() => document.activeElement === document.querySelector('#confirm-host button') && document.activeElement.textContent === 'Allow'),
      { what: 'Allow to take the focus from the empty input' },
    );

    // The guard's question carries the command its rule fired on, then the
    // whole command: shown whole, line breaks kept, in a box of bounded
    // height that scrolls, laid out left to right in isolation.
    const whole = `${remove}\n\n${command}`;
    assert.equal(asked.command, whole);
    const shown = await pollUntil(() =>
      page().exec(() => {
        const box = document.querySelector('#confirm-host .confirm-command');
        if (!box) return false;
        const style = getComputedStyle(box);
        return {
          text: box.textContent,
          question: document.querySelector('#confirm-host .confirm-text').textContent,
          mono: /mono/i.test(style.fontFamily),
          keepsBreaks: style.whiteSpace === 'pre-wrap',
          bounded: box.clientHeight <= 200 && box.scrollHeight > box.clientHeight,
          scrolls: style.overflowY === 'auto',
          isolated: style.direction === 'ltr' && style.unicodeBidi === 'isolate-override',
          allowFocused: document.activeElement?.textContent === 'Allow',
        };
      }),
      { what: 'the whole command in the pinned question' },
    );
    assert.deepEqual(shown, { text: whole, question: `🔒 ${asked.message}`, mono: true, keepsBreaks: true, bounded: true, scrolls: true, isolated: true, allowFocused: true });

    // One key: Return approves, and the task goes on to its end.
    await focus(desktop, await desktop.xWindow('overlay'), 'the overlay');
    await desktop.x.xdotool('key', 'Return');
    await pollUntil(
      () =>
        page().exec(() => {
          const turn = document.querySelector('#agent-log .turn:last-child');
          return turn.querySelector('.run-label').textContent === 'Done' && turn.querySelector('.answer-block')?.textContent.includes('Removed that one too.');
        }),
      { what: 'the approved task to finish', timeout: 60000 },
    );
    // Once the question has gone and the panel has settled, the thread still shows its end.
    await sleep(2500);
    const end = await page().exec(() => {
      const log = document.getElementById('agent-log');
      return { top: log.scrollTop, height: log.clientHeight, whole: log.scrollHeight };
    });
    assert.ok(end.whole > end.height, `the thread overflows: ${JSON.stringify(end)}`);
    assert.ok(end.top + end.height >= end.whole - 2, `the thread shows its end: ${JSON.stringify(end)}`);
  });

  it('a failed run shows ✕, "Stopped" and the error in the thread', async () => {
    await backend.script([...signInReplies(), stepFails(400, { error: 'the model refused this request' }, { times: 0 }), ...fallbackReplies()]);
    await ask('do something the model refuses');
    const failed = await pollUntil(
      () =>
        page().exec(() => {
          const turn = document.querySelector('#agent-log .turn:last-child');
          const error = turn?.querySelector('.error-box');
          return turn?.querySelector('.turn-q').textContent === 'do something the model refuses' && error && {
            icon: turn.querySelector('.run-icon').textContent,
            label: turn.querySelector('.run-label').textContent,
            stopped: turn.querySelector('.run-summary').classList.contains('stopped'),
            error: error.textContent.length > 0,
            answer: !!turn.querySelector('.answer-block'),
            stop: document.getElementById('btn-ask').classList.contains('stop'),
          };
        }),
      { what: 'the failed run in the thread', timeout: 60000 },
    );
    assert.deepEqual(failed, { icon: '✕', label: 'Stopped', stopped: true, error: true, answer: false, stop: false });
  });

  // The last turn's summary and what its body holds, in order.
  const lastTurn = () =>
    page().exec(() => {
      const turn = document.querySelector('#agent-log .turn:last-child');
      const body = turn?.querySelector('.turn-body');
      if (!body || document.getElementById('btn-ask').classList.contains('stop')) return false;
      return {
        icon: turn.querySelector('.run-icon').textContent,
        label: turn.querySelector('.run-label').textContent,
        body: [...body.children].map((c) =>
          c.classList.contains('run-summary') ? 'summary' : c.classList.contains('steer-line') ? c.textContent : (c.querySelector('.answer-text')?.textContent.trim() ?? c.className),
        ),
      };
    });
  // The run under way on the native side: its first step has reached the model
  // (the page shows Stop before the native side has the run).
  const taskRunning = () =>
    pollUntil(async () => (await backend.requests()).some((r) => r.path === '/api/agent/step'), { what: 'the task under way' });

  it('a task stopped with Escape ends ✕ "Stopped", not "Done"', async () => {
    await backend.script([...signInReplies(), { ...say('Too late.'), delay_ms: 20000, times: 0 }, ...fallbackReplies()]);
    await ask('sort my downloads folder');
    await taskRunning();
    await page().exec(() => (document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), null));
    const stopped = await pollUntil(lastTurn, { what: 'the stopped task', timeout: 30000 });
    assert.deepEqual([stopped.icon, stopped.label], ['✕', 'Stopped'], JSON.stringify(stopped));
    assert.equal(stopped.body[0], 'summary');
  });

  it('a message sent while a task works keeps the first answer before it, and the next answer after it', async () => {
    await backend.script([...signInReplies(), { ...say('The first answer.'), delay_ms: 4000 }, { ...say('The second answer.'), times: 0 }, ...fallbackReplies()]);
    await ask('write a note on the first thing');
    await taskRunning();
    await ask('and the second thing');
    const done = await pollUntil(lastTurn, { what: 'the task to finish', timeout: 60000 });
    assert.deepEqual(done, { icon: '✓', label: 'Done', body: ['summary', 'The first answer.', 'You: and the second thing', 'The second answer.'] });
  });

  it('Escape collapses the idle panel', async () => {
    await page().exec(() => (document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), null));
    await desktop.waitMapped('overlay', false);
    assert.equal(await page().exec(() => document.getElementById('panel').hidden), true);
    // With the panel and the pill hidden nothing animates.
    await sleep(500);
    await page().exec(() => {
      window.__frames = 0;
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (fn) => (window.__frames++, raf(fn));
      return null;
    });
    await sleep(2000);
    assert.equal(await page().exec(() => window.__frames), 0);
  });
  it('over an xterm, the thread shows its end when a run ends and after the panel grows; not once the user scrolled up', async () => {
    const xterm = start('xterm', ['-T', XTERM, '-geometry', '80x24+300+200'], { env: desktop.env, logDir: desktop.dirs.logs });
    try {
      const id = await pollUntil(async () => Number((await desktop.x.xdotool('search', '--name', `^${XTERM}$`).catch(() => '')).trim().split(/\s+/)[0]) || false, { what: 'the xterm' });
      const lines = Array.from({ length: 60 }, (_, i) => `line ${i + 1} of the long answer`).join('\n');
      const longAnswer = (tag, extra) => ({ ...say(`${tag}\n\n${lines}\n\nThe last line of ${tag}.`), times: 0, ...extra });
      await backend.script([...signInReplies(), longAnswer('answer one'), ...fallbackReplies()]);
      // The panel closed, then opened over the xterm on a new chat: a small window that grows.
      await page().exec(() => (document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), null));
      await desktop.waitMapped('overlay', false);
      await hidePill(desktop);
      await focus(desktop, id, 'the xterm');
      await moveAndRest(desktop, 420, 320);
      await waitDwell(desktop, 420, 320);
      await pollUntil(() => page().exec(() => !document.getElementById('pill').hidden), { what: 'the pill over the xterm' });
      await page().exec(() => (document.getElementById('pill').click(), null));
      await pollUntil(() => page().exec(() => !document.getElementById('panel').hidden), { what: 'the panel' });
      await page().exec(() => (document.getElementById('history-new').click(), null));
      await pollUntil(async () => (await page().exec(() => document.getElementById('agent-log').hidden)) && (await overlayGeometry(desktop)).height < 500, {
        what: 'a new chat in a small panel',
      });
      await ask('write me a long report');

      const atEnd = () =>
        page().exec(() => {
          const log = document.getElementById('agent-log');
          const turn = log.querySelector('.turn:last-child');
          if (turn?.querySelector('.run-label')?.textContent !== 'Done' || !turn.querySelector('.answer-block')) return false;
          return { top: log.scrollTop, height: log.clientHeight, whole: log.scrollHeight, window: window.innerHeight };
        });
      // Thrown while not there, so that a timeout names what was last seen.
      const ended = await pollUntil(
        async () => {
          const seen = await atEnd();
          if (!seen) return false;
          if (seen.window < 700 || seen.top + seen.height < seen.whole - 2) throw new Error(JSON.stringify(seen));
          return seen;
        },
        { what: 'the grown panel showing the end of the thread', timeout: 60000 },
      );
      assert.ok(ended.whole > ended.height, `the thread overflows: ${JSON.stringify(ended)}`);
      // It stays there once the panel has settled.
      await sleep(800);
      const settled = await atEnd();
      assert.ok(settled.top + settled.height >= settled.whole - 2, JSON.stringify(settled));

      // A user who scrolls up while a run writes keeps the place they read.
      await backend.script([...signInReplies(), longAnswer('answer two', { delay_ms: 3000 }), ...fallbackReplies()]);
      await ask('and another one');
      await pollUntil(() => page().exec(() => document.querySelector('#agent-log .turn:last-child .run-label')?.textContent !== 'Done'), { what: 'the second run under way' });
      const box = await page().exec(() => {
        const r = document.getElementById('agent-log').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 40) };
      });
      const g = await overlayGeometry(desktop);
      await desktop.x.xdotool('mousemove', g.x + box.x, g.y + box.y);
      for (let i = 0; i < 8; i++) await desktop.x.xdotool('click', 4);
      const readAt = await pollUntil(() => page().exec(() => { const log = document.getElementById('agent-log'); return log.scrollTop + log.clientHeight < log.scrollHeight - 40 && log.scrollTop; }), { what: 'the thread scrolled up by the wheel' });
      const after = await pollUntil(async () => {
        const seen = await atEnd();
        return seen && seen.whole > ended.whole && seen;
      }, { what: 'the second run to finish', timeout: 60000 });
      assert.ok(after.top + after.height < after.whole - 40, `the thread stays where the user read: ${JSON.stringify({ readAt, after })}`);
    } finally {
      await stopPids([xterm.pid]);
    }
  });
});

async function recordProgressInOverlay(desktop) {
  await desktop.page('overlay').exec(async () => {
    window.__overlayProgress = [];
    if (window.__overlayProgressListening) return null;
    window.__overlayProgressListening = true;
    await window.__TROVIK__.event.listen('agent-progress', (m) => window.__overlayProgress.push(m.payload));
    return null;
  });
}
