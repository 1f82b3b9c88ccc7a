// The window tools through the real app with a scripted model: two small X
// clients (tests/fakes/x_window) to list and focus, on a desktop with wmctrl
// and xdotool, with xdotool alone, and with neither on the app's PATH.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, symlinkSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { start, stopPids, isAlive } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses } from './harness/agent.mjs';

const ALPHA = 'Trovik Notes Alpha';
const BETA = 'Beta Ledger';
const ADVICE =
  'could not focus that window: it needs an X11 session with `wmctrl` or `xdotool` installed (not available on ' +
  'Wayland) - launch it with open_app, or ask the user to install one (sudo apt install wmctrl xdotool)';
const noContent = (title, process) =>
  `No readable accessible content found in "${title}" (${process}) - it may not expose accessible content, could be ` +
  'empty, or you may need to click into it first.';

const activeTitle = async (desktop) => (await desktop.x.xdotool('getactivewindow', 'getwindowname')).trim();

// A PATH of links to everything on ours but `programs`, and a launcher that
// starts the app with it.
function launcherWithout(desktop, programs) {
  const farm = join(desktop.dirs.root, 'path-without');
  mkdirSync(farm, { recursive: true });
  for (const dir of (process.env.PATH ?? '').split(':').filter((d) => d && existsSync(d))) {
    for (const name of readdirSync(dir)) {
      if (programs.includes(name) || existsSync(join(farm, name))) continue;
      symlinkSync(join(dir, name), join(farm, name));
    }
  }
  const launcher = join(desktop.dirs.root, 'launch-without.sh');
  writeFileSync(launcher, `#!/bin/sh\nPATH='${farm}' exec '${desktop.binary}' "$@"\n`);
  chmodSync(launcher, 0o755);
  return launcher;
}

// A signed-in app whose PATH lacks `without`, and the test windows Beta then
// Alpha; Alpha, opened last, has the focus until a tool moves it.
function windowDesktop(without) {
  const env = { windows: [] };
  before(async () => {
    env.desktop = await startDesktop({ launch: false });
    env.backend = await startBackend(env.desktop, [...signInReplies(), ...fallbackReplies()]);
    await env.desktop.launchApp(without.length ? { launcher: launcherWithout(env.desktop, without) } : {});
    await signIn(env.desktop);
    const program = join(dirname(env.desktop.binary), 'fakes/test-window');
    for (const title of [BETA, ALPHA]) {
      env.windows.push(start(program, [title], { env: env.desktop.env, logDir: env.desktop.dirs.logs }));
      await pollUntil(async () => (await env.desktop.x.wmctrl('-l')).includes(title), { what: `the window ${title}` });
    }
    await pollUntil(async () => (await activeTitle(env.desktop)) === ALPHA, { what: 'the last window to take the focus' });
  });
  after(async () => {
    await stopPids(env.windows.map((w) => w.pid).filter(isAlive));
    await env.desktop?.stop();
    await env.backend?.stop();
  });
  return env;
}

// Each tool call as its own model step, then a closing answer; gives the
// response each call got, without what the step loop adds (run status, the
// after-action note, the retry hint).
async function runCalls({ desktop, backend }, calls) {
  const before = (await stepBodies(backend)).length;
  await backend.script([...calls.map((c) => call(c)), say('Done.'), ...signInReplies(), ...fallbackReplies()]);
  const run = await runAgent(desktop, 'work with the windows');
  assert.equal(run.ok?.text, 'Done.', JSON.stringify(run));
  const bodies = (await stepBodies(backend)).slice(before + 1, before + 1 + calls.length);
  return bodies.map((b) => {
    const { run_status, verification, hint, ...response } = functionResponses(b)[0].response;
    return response;
  });
}

describe('window tools with wmctrl and xdotool', { timeout: 180000 }, () => {
  const env = windowDesktop([]);

  it('focuses, lists and reads the test windows; an unknown title gets the advice', async () => {
    const [focusBeta, list, read, none, focusAlpha] = await runCalls(env, [
      ['focus_window', { title_contains: '  bETA ledger ' }],
      ['list_windows', {}],
      ['read_app_content', {}],
      ['focus_window', { title_contains: 'no window has this title' }],
      ['focus_window', { title_contains: 'notes alpha' }],
    ]);
    assert.deepEqual(focusBeta, { result: 'Focused "beta ledger".' });

    const listed = list.windows;
    assert.equal(list.count, listed.length);
    assert.deepEqual(listed[0], { title: BETA, process: 'test-window', category: 'other', focused: true });
    assert.deepEqual(
      listed.find((w) => w.title === ALPHA),
      { title: ALPHA, process: 'test-window', category: 'other', focused: false },
    );
    assert.equal(listed.filter((w) => w.focused).length, 1, JSON.stringify(listed));

    assert.deepEqual(read, { result: noContent(BETA, 'test-window') });
    assert.deepEqual(none, { error: ADVICE });
    assert.deepEqual(focusAlpha, { result: 'Focused "notes alpha".' });
    assert.equal(await activeTitle(env.desktop), ALPHA);
  });
});

describe('window tools with xdotool alone', { timeout: 180000 }, () => {
  const env = windowDesktop(['wmctrl']);

  it('focuses through the search, reads the focused window, lists nothing', async () => {
    const [focus, read, list] = await runCalls(env, [
      ['focus_window', { title_contains: 'ledger' }],
      ['read_app_content', {}],
      ['list_windows', {}],
    ]);
    assert.deepEqual(focus, { result: 'Focused "ledger".' });
    assert.equal(await activeTitle(env.desktop), BETA);
    assert.deepEqual(read, { result: noContent(BETA, 'test-window') });
    assert.deepEqual(list, { windows: [], count: 0 });
  });
});

describe('window tools without wmctrl and xdotool', { timeout: 180000 }, () => {
  const env = windowDesktop(['wmctrl', 'xdotool']);

  it('advises on focus, lists nothing and reads with empty fill-ins', async () => {
    const [focus, list, read] = await runCalls(env, [
      ['focus_window', { title_contains: 'alpha' }],
      ['list_windows', {}],
      ['read_app_content', {}],
    ]);
    assert.deepEqual(focus, { error: ADVICE });
    assert.deepEqual(list, { windows: [], count: 0 });
    assert.deepEqual(read, { result: noContent('', '') });
  });
});
