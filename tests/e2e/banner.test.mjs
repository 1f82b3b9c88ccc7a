// The working banner ("shield") around scripted agent runs whose model calls
// GUI tools: when it maps, where, the task it is given, and the Escape key it
// holds while a run has it.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { startDesktop, appBinary } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { startClient } from './harness/clients.mjs';
import { keyIsFree } from './harness/key_grab.mjs';
import {
  call, say, later, signIn, signInReplies, fallbackReplies, startAgent, finishAgent, answerConfirm, stepBodies,
} from './harness/agent.mjs';

const SCREEN = { width: 1600, height: 1000 };
const ESCAPE = 0xff1b;

const escapeIsFree = (env) => keyIsFree(env, 'Escape');

async function recordShield(desktop) {
  await desktop.page('shield').exec(async () => {
    window.__shield = [];
    if (window.__shieldListening) return null;
    window.__shieldListening = true;
    for (const name of ['shield-show', 'shield-stopping'])
      await window.__TROVIK__.event.listen(name, (m) => window.__shield.push({ name, payload: m.payload }));
    return null;
  });
}
const shieldEvents = (desktop) => desktop.page('shield').exec(() => window.__shield.splice(0));

describe('working banner', { timeout: 400000 }, () => {
  let desktop, backend;
  const shieldMapped = async () => (await desktop.x.info(await desktop.xWindow('shield'))).mapped;
  const setBanner = async (choice, extra = {}) => {
    const prefs = (await desktop.page('main').invoke('window_prefs_get')).ok;
    const reply = await desktop.page('main').invoke('window_prefs_set', { prefs: { ...prefs, working_banner: choice, ...extra } });
    assert.ok('ok' in reply, JSON.stringify(reply));
  };
  const script = (...steps) => backend.script([...signInReplies(), ...steps, ...fallbackReplies()]);

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    await recordShield(desktop);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('"auto": maps at the first GUI action and not before, centred at the top; the task in "shield-show" cut to 80 characters', async () => {
    await setBanner('auto');
    const task = 'é'.repeat(50) + 'x'.repeat(150);
    await script(later(call(['wait', { seconds: 3 }]), 2500), say('done'));
    await startAgent(desktop, task);
    await sleep(1500);
    assert.equal(await shieldMapped(), false, 'not before the first GUI action');
    const shown = await desktop.waitMapped('shield');
    assert.deepEqual([shown.x, shown.y], [(SCREEN.width - 460) / 2, 8]);
    assert.equal(await escapeIsFree(desktop.env), false, 'Escape is held while the banner is up');
    const result = await finishAgent(desktop);
    assert.ok('ok' in result, JSON.stringify(result));
    await desktop.waitMapped('shield', false);
    const [show] = await shieldEvents(desktop);
    assert.deepEqual(show, { name: 'shield-show', payload: { source: 'main', task: task.slice(0, 80) } });
    await pollUntil(() => escapeIsFree(desktop.env), { what: 'Escape to be free after the run' });
  });

  it('"always" maps at the start; "never" never, yet Escape is held', async () => {
    await setBanner('always');
    await script(later(say('thinking done'), 2000));
    await startAgent(desktop, 'just talk');
    await desktop.waitMapped('shield');
    await finishAgent(desktop);
    await desktop.waitMapped('shield', false);

    await setBanner('never');
    await shieldEvents(desktop);
    await script(call(['wait', { seconds: 3 }]), say('done'));
    await startAgent(desktop, 'wait a bit');
    await pollUntil(async () => !(await escapeIsFree(desktop.env)), { what: 'Escape held during the run' });
    assert.equal(await shieldMapped(), false);
    await finishAgent(desktop);
    assert.deepEqual(await shieldEvents(desktop), []);
    await pollUntil(() => escapeIsFree(desktop.env), { what: 'Escape free again' });
  });

  it('two overlapping runs share one banner; it stays until the last one ends', async () => {
    await setBanner('auto');
    await script(call(['wait', { seconds: 2 }]), call(['wait', { seconds: 6 }]), say('first done'), say('second done'));
    await startAgent(desktop, 'first', { source: 'overlay:a' });
    // The second run starts once the first has its model step, so the short
    // wait is the first run's.
    await pollUntil(async () => (await stepBodies(backend)).length >= 1, { what: 'the first run\'s model step' });
    await startAgent(desktop, 'second', { source: 'overlay:b' });
    await desktop.waitMapped('shield');
    await finishAgent(desktop, 'overlay:a');
    assert.equal(await shieldMapped(), true, 'still up for the second run');
    assert.equal(await escapeIsFree(desktop.env), false);
    await finishAgent(desktop, 'overlay:b');
    await desktop.waitMapped('shield', false);
    await pollUntil(() => escapeIsFree(desktop.env), { what: 'Escape free after both' });
  });

  it('banner_pos is used, and a banner moved during a run is there at the next run', async () => {
    await setBanner('always', { banner_pos: [300, 200] });
    await script(later(say('one'), 2500));
    await startAgent(desktop, 'placed');
    const placed = await desktop.waitMapped('shield');
    assert.deepEqual([placed.x, placed.y], [300, 200]);
    await desktop.x.xdotool('windowmove', await desktop.xWindow('shield'), 500, 600);
    await pollUntil(async () => (await desktop.x.info(await desktop.xWindow('shield'))).y === 600);
    await finishAgent(desktop);
    await desktop.waitMapped('shield', false);
    // The moved position is saved off the GUI thread, just after the hide.
    await pollUntil(async () => {
      const prefs = (await desktop.page('main').invoke('window_prefs_get')).ok;
      return JSON.stringify(prefs.banner_pos) === '[500,600]';
    }, { what: 'the moved position saved' });

    await script(later(say('two'), 2000));
    await startAgent(desktop, 'again');
    const again = await desktop.waitMapped('shield');
    assert.deepEqual([again.x, again.y], [500, 600]);
    await finishAgent(desktop);
    await setBanner('auto', { banner_pos: null });
  });

  it('the page shows the task, then each step line; its Stop cancels every run', async () => {
    await setBanner('always');
    await desktop.page('shield').exec(() => {
      window.__steps = [];
      const step = document.getElementById('bar-step');
      new MutationObserver(() => window.__steps.push(step.textContent)).observe(step, { childList: true, characterData: true, subtree: true });
      return null;
    });
    await script(call(['wait', { seconds: 1 }]), call(['wait', { seconds: 20 }]), say('never reached'));
    await startAgent(desktop, 'tidy the\n  desk');
    await desktop.waitMapped('shield');
    const seen = await pollUntil(
      async () => {
        const steps = await desktop.page('shield').exec(() => window.__steps.slice());
        return steps.filter((t) => !t.startsWith('Task: ')).length >= 2 && steps;
      },
      { what: 'the step lines of the run' },
    );
    assert.equal(seen[0], 'Task: tidy the desk');
    const progress = (await desktop.page('main').exec(() => window.__agentProgress)).filter((p) => p.source === 'main' && p.kind !== 'done');
    const lines = progress
      .map((p) => p.message.replace(/\s+/g, ' ').trim())
      .filter(Boolean)
      .map((t) => (t.length > 72 ? t.slice(0, 71) + '…' : t));
    assert.ok(seen.slice(1).some((t) => lines.includes(t)), JSON.stringify({ seen, lines }));

    await desktop.page('shield').exec(() => (document.getElementById('bar-stop').click(), null));
    assert.equal(await desktop.page('shield').exec(() => document.getElementById('bar-step').textContent), 'Stopping…');
    const result = await finishAgent(desktop, 'main', { timeout: 30000 });
    assert.ok(!('ok' in result) || /cancel|stop/i.test(JSON.stringify(result)), JSON.stringify(result));
    assert.deepEqual((await desktop.page('main').invoke('agent_active_runs')).ok, []);
    await desktop.waitMapped('shield', false);
  });

  it('Escape during a GUI step stops every run and tells the banner; the agent\'s own Escape reaches the window', async () => {
    const log = startClient(desktop, join(dirname(appBinary()), 'fakes/input-log'), ['Keys', '600x400']);
    try {
      await log.focused();
      await script(call(['press_key', { keys: 'escape' }]), call(['wait', { seconds: 8 }]), say('never reached'));
      await shieldEvents(desktop);
      await startAgent(desktop, 'press escape, then wait');
      await answerConfirm(desktop, true);
      await pollUntil(() => log.of('press').some((k) => k.keysym === ESCAPE), { what: 'the agent\'s Escape at the window' });
      assert.equal((await desktop.page('main').invoke('agent_active_runs')).ok.length, 1, 'the own Escape stopped nothing');
      // The user's Escape comes while the run waits, after its second step.
      await pollUntil(async () => (await stepBodies(backend)).length === 2, { what: 'the step after the key' });
      await desktop.x.xdotool('key', 'Escape');
      const result = await finishAgent(desktop, 'main', { timeout: 30000 });
      assert.ok(result.at, JSON.stringify(result));
      assert.equal((await stepBodies(backend)).length, 2, 'no model step after the stop');
      assert.deepEqual((await desktop.page('main').invoke('agent_active_runs')).ok, []);
      const events = await shieldEvents(desktop);
      assert.ok(events.some((e) => e.name === 'shield-stopping' && e.payload === null), JSON.stringify(events));
      await pollUntil(() => escapeIsFree(desktop.env), { what: 'Escape free after the run' });
    } finally {
      await log.stop();
    }
  });
});
