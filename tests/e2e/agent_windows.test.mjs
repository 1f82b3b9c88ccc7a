// The window tools through the real app with a scripted model: two small X
// clients to list and focus, and an app started on a PATH without wmctrl and
// xdotool.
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

// A managed test window with that title (tests/fakes/x_window).
async function openWindow(desktop, title) {
  const program = join(dirname(desktop.binary), 'fakes/test-window');
  const child = start(program, [title], { env: desktop.env, logDir: desktop.dirs.logs });
  await pollUntil(async () => (await desktop.x.wmctrl('-l')).includes(title), { what: `the window ${title}` });
  return child;
}

const activeTitle = async (desktop) => (await desktop.x.xdotool('getactivewindow', 'getwindowname')).trim();

// Each tool call as its own model step, then a closing answer; gives the
// response each call got, without the step loop's run status.
async function runCalls(desktop, backend, calls) {
  const before = (await stepBodies(backend)).length;
  await backend.script([...calls.map((c) => call(c)), say('Done.'), ...signInReplies(), ...fallbackReplies()]);
  const run = await runAgent(desktop, 'work with the windows');
  assert.equal(run.ok?.text, 'Done.', JSON.stringify(run));
  const bodies = (await stepBodies(backend)).slice(before + 1, before + 1 + calls.length);
  return bodies.map((b) => {
    const { run_status, ...response } = functionResponses(b)[0].response;
    return response;
  });
}

describe('window tools on an X11 desktop', { timeout: 180000 }, () => {
  let desktop, backend;
  const windows = [];

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    // Alpha opens last, so it has the focus until a tool moves it.
    windows.push(await openWindow(desktop, BETA), await openWindow(desktop, ALPHA));
    await pollUntil(async () => (await activeTitle(desktop)) === ALPHA, { what: 'the last window to take the focus' });
  });
  after(async () => {
    await stopPids(windows.map((w) => w.pid).filter(isAlive));
    await desktop?.stop();
    await backend?.stop();
  });

  it('focuses, lists and reads the test windows; an unknown title gets the advice', async () => {
    const [focusBeta, list, read, none, focusAlpha] = await runCalls(desktop, backend, [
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
    assert.deepEqual(focusAlpha, { result: 'Focused "notes alpha".' });
    assert.deepEqual(none, { error: ADVICE });
    assert.equal(await activeTitle(desktop), ALPHA);
  });
});

// A PATH of links to everything on ours but the two window programs, and a
// launcher that starts the app with it.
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

describe('window tools without wmctrl and xdotool', { timeout: 180000 }, () => {
  let desktop, backend, window;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp({ launcher: launcherWithout(desktop, ['wmctrl', 'xdotool']) });
    await signIn(desktop);
    window = await openWindow(desktop, ALPHA);
  });
  after(async () => {
    if (window && isAlive(window.pid)) await stopPids([window.pid]);
    await desktop?.stop();
    await backend?.stop();
  });

  it('lists nothing, advises on focus and reads with empty fill-ins', async () => {
    const [focus, list, read] = await runCalls(desktop, backend, [
      ['focus_window', { title_contains: 'alpha' }],
      ['list_windows', {}],
      ['read_app_content', {}],
    ]);
    assert.deepEqual(list, { windows: [], count: 0 });
    assert.deepEqual(focus, { error: ADVICE });
    assert.deepEqual(read, { result: noContent('', '') });
  });
});
