// The copilot bar as the user drives it over a live call in the real app:
// shown by a start, expanded by the global shortcuts, sized to its content,
// its menu, the agent's "Fix it" run with a confirmation, inserts and cue cards.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { call, say, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc } from './harness/meeting_audio.mjs';
import { storeSignIn, storedSignInReplies, signedInShell, clickButton, screenshot } from './harness/meeting_ui.mjs';
import { pollUntil } from './harness/poll.mjs';

const filesUnder = (dir) =>
  readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? filesUnder(join(dir, name)) : [join(dir, name)]));

const SUGGESTION = 'Tell them the launch moved to Friday.';

const bar = (desktop) =>
  desktop.page('copilot').exec(() => ({
    panel: !!document.querySelector('.bar-panel'),
    titles: [...document.querySelectorAll('.bar-card-title')].map((t) => t.textContent),
    phase: document.querySelector('.thinking-phase')?.textContent ?? null,
    card: document.querySelector('.bar-card')?.textContent ?? null,
    pending: document.querySelector('.bar-card')?.dataset.pending === 'true',
    status: document.querySelector('.bar-status')?.textContent ?? null,
    stealth: !!document.querySelector('.bar-stealth'),
    tiles: [...document.querySelectorAll('.bar-tile')].map((t) => t.textContent),
    steps: [...document.querySelectorAll('.agent-step')].map((s) => s.textContent),
    confirm: document.querySelector('.agent-confirm')?.textContent ?? null,
    final: document.querySelector('.agent-final')?.textContent ?? null,
    agentTask: document.querySelector('.agent-task')?.textContent ?? null,
    cues: [...document.querySelectorAll('.cue-title')].map((c) => c.textContent),
    root: Math.round(document.querySelector('.copilot-root').getBoundingClientRect().height),
  }));

describe('copilot bar', { timeout: 420000 }, () => {
  let desktop, backend;
  const page = () => desktop.page('copilot');
  const until = (pick, what, timeout = 30000) => {
    let last;
    return pollUntil(
      async () => {
        last = await bar(desktop);
        return pick(last);
      },
      { timeout, what: `${what}; last seen ${JSON.stringify(last)?.slice(0, 1500)}` },
    );
  };
  const height = async () => (await desktop.x.info(await desktop.xWindow('copilot'))).height;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    writeAsoundrc(home, await sideAudio(home, 'mic', [], 120), await sideAudio(home, 'speakers', [], 120));
    storeSignIn(desktop);
    backend = await startBackend(desktop, [
      ...storedSignInReplies(),
      ...signInReplies(),
      { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: { error: 'no live' }, times: 0 },
      {
        method: 'POST',
        path: '/api/agent/stream',
        status: 200,
        sse: [{ data: { delta: 'Tell them ' }, delay_ms: 200 }, { data: { delta: 'the launch moved to Friday.' }, delay_ms: 800 }, { data: { done: true, text: SUGGESTION } }],
        times: 1,
      },
      // The screen answer holds its first piece long enough for two thinking phases.
      { method: 'POST', path: '/api/agent/stream', status: 200, sse: [{ data: { delta: 'The error is on line 3.' }, delay_ms: 4000 }, { data: { done: true, text: 'The error is on line 3.' } }], times: 0 },
      ...fallbackReplies(),
    ]);
    await desktop.launchApp();
    await signedInShell(desktop);
  });
  after(async () => {
    await backend?.stop();
    await desktop?.stop();
  });

  it('appears at a start, and the suggest and capture shortcuts ask through it', async () => {
    const { ok } = await desktop.page('main').invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: true });
    assert.equal(ok.live, true);
    await desktop.waitMapped('copilot', true);
    await until((v) => v.panel, 'the panel unfolded by default');
    await desktop.x.xdotool('key', 'ctrl+shift+Return');
    const suggested = await until((v) => !v.pending && v.card?.includes(SUGGESTION) && v, 'the streamed suggestion');
    assert.deepEqual(suggested.titles, ['What should I say?']);

    await desktop.x.xdotool('key', 'ctrl+shift+s');
    const first = await until((v) => v.phase?.startsWith('Capturing your screen') && v, 'the first screen phase');
    assert.deepEqual(first.titles, ['Solve my screen']);
    await until((v) => v.phase?.startsWith("Reading what's on it"), 'the second screen phase');
    await until((v) => v.phase === null && v.card?.includes('The error is on line 3.'), 'the screen answer');
    await screenshot(desktop, 'copilot', 'bar-answer');
  });

  it('sizes its window to its content, at least 350 px with the menu open, and its link opens the meeting view', async () => {
    const content = (await bar(desktop)).root;
    await pollUntil(async () => Math.abs((await height()) - (content + 12)) <= 2, { what: `the window ${content + 12} px high` });
    await clickButton(page(), 'Hide');
    const collapsed = (await until((v) => !v.panel && v, 'the panel folded')).root;
    await pollUntil(async () => Math.abs((await height()) - (collapsed + 12)) <= 2, { what: `the folded window ${collapsed + 12} px high` });
    assert.ok(collapsed < content);
    await clickButton(page(), 'Show');
    await until((v) => v.panel, 'the panel back');

    await clickButton(page(), 'More options');
    const menu = await until((v) => v.tiles.length === 4 && v, 'the menu');
    const { ok: stealth } = await page().invoke('stealth_get');
    assert.ok(menu.tiles[0].startsWith('Hidden from share') && menu.tiles[0].includes(stealth ? 'On' : 'Off'), menu.tiles[0]);
    assert.equal(menu.stealth, stealth);
    await pollUntil(async () => (await height()) >= 350, { what: 'the window at least 350 px with the menu open' });
    await screenshot(desktop, 'copilot', 'bar-menu');
    await clickButton(page(), 'Open Nolari Navari (transcript and notes)');
    await pollUntil(async () => desktop.page('main').exec(() => !!document.querySelector('.meeting-view')), { what: 'the meeting view in main' });
    await until((v) => v.tiles.length === 0, 'the menu closed');
  });

  it('runs "Fix it" with its steps and an allowed confirmation, and a Paste shows the refusal', async () => {
    await backend.script([
      call(['run_command', { command: 'echo checking the demo', cwd: desktop.dirs.tmp }]),
      call(['run_command', { command: 'rm -rf ~/demo-scratch', cwd: desktop.dirs.tmp }]),
      say('Fixed the route.\n```ts\nexport const route = "/demo";\n```', { times: 0 }),
      ...storedSignInReplies(),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await clickButton(page(), 'Fix it');
    const asked = await until((v) => v.confirm && v, 'the confirmation');
    assert.equal(asked.agentTask, 'Fix what just broke in my demo');
    assert.ok(asked.steps.length >= 1, JSON.stringify(asked.steps));
    await clickButton(page(), 'Allow');
    await until((v) => v.confirm === null, 'the confirmation cleared at once', 2000);
    const done = await until((v) => v.final && v, 'the final text', 60000);
    assert.match(done.final, /Fixed the route\./);
    assert.match(done.final, /tsPasteType/);
    const steps = (await backend.requests()).filter((r) => r.path === '/api/agent/step');
    assert.ok(steps.length >= 3, 'the model was asked again after the allowed step');
    await page().exec(() => {
      document.querySelector('.agent-final .insert-buttons button').click();
      return null;
    });
    const refused = await until((v) => v.status && v, 'the refusal in the status line');
    assert.ok(refused.status.length > 0);
    await screenshot(desktop, 'copilot', 'bar-agent');
  });

  it('saves a cue card without a title under its first line, keeps it across a restart, and reads a corrupt list as empty', async () => {
    await clickButton(page(), 'Cues');
    await clickButton(page(), 'New');
    await page().exec(() => {
      const area = document.querySelector('.cue-form textarea');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Step 3 - add the route\n```ts\nroute()\n```');
      area.dispatchEvent(new Event('input', { bubbles: true }));
      return null;
    });
    await clickButton(page(), 'Save cue');
    await until((v) => v.cues.length === 1 && v.cues[0] === 'Step 3 - add the route', 'the saved cue');
    // Local storage reaches its file a moment later: restart once it is there.
    const store = join(desktop.dirs.data, 'trovik', 'webview');
    const needle = Buffer.from('Step 3 - add the route', 'utf16le');
    await pollUntil(() => filesUnder(store).some((f) => readFileSync(f).includes(needle)), { what: 'the cue in the data store' });

    await desktop.restartApp();
    await signedInShell(desktop);
    const cues = await page().exec(() => JSON.parse(localStorage.getItem('trovik-copilot-cues')));
    assert.equal(cues[0].title, 'Step 3 - add the route');
    await desktop.showWindow('copilot');
    await clickButton(page(), 'Cues');
    await until((v) => v.cues[0] === 'Step 3 - add the route', 'the cue after the restart');

    await page().exec(() => {
      localStorage.setItem('trovik-copilot-cues', '{"not": "a list"}');
      window.__beforeReload = true;
      setTimeout(() => location.reload(), 0);
      return null;
    });
    await pollUntil(() => page().exec(() => !window.__beforeReload && !!window.__TROVIK__?.event).catch(() => false), { what: 'the reloaded bar page' });
    await desktop.waitForPages();
    await clickButton(page(), 'Cues');
    const empty = await until((v) => v.cues.length === 0 && v, 'an empty cue list');
    assert.deepEqual(empty.cues, []);
  });
});
