// The agent's mouse, keyboard and clipboard tools through the real app, on a
// 2560x1440 X screen, seen by test windows that report what they receive.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, existsSync, symlinkSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { startDesktop, appBinary } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { adopt, run, stopPids, isAlive } from './harness/processes.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { textField, startClient, xclipHolding, clipboard } from './harness/clients.mjs';
import {
  call, say, signIn, signInReplies, fallbackReplies, stepBodies, functionResponses,
  startAgent, finishAgent, answerConfirm,
} from './harness/agent.mjs';

const inputLog = join(dirname(appBinary()), 'fakes/input-log');
// Model points on a screenshot of the whole 2560x1440 screen.
const pixel = (mx, my) => ({ x: Math.round((2560 * mx) / 1000), y: Math.round((1440 * my) / 1000) });
const capture = ['capture_screen', {}];
const KEYSYM = { Control_L: 0xffe3, Shift_L: 0xffe1, Tab: 0xff09, t: 0x74, adiaeresis: 0xe4 };


describe('agent mouse, keyboard and clipboard tools', { timeout: 240000 }, () => {
  let desktop, backend;

  before(async () => {
    desktop = await startDesktop({ launch: false, screen: '2560x1440x24' });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    // The main window stays on top; the test windows are the targets here.
    assert.deepEqual(await desktop.page('main').invoke('plugin:window|hide'), { ok: null });
    await desktop.waitMapped('main', false);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  // The last answer three times: the loop may check the result twice before
  // it accepts it.
  async function script(...steps) {
    await backend.script([...steps, steps.at(-1), steps.at(-1), ...signInReplies(), ...fallbackReplies()]);
  }
  // What the tools answered in step `index` of the run, without what the step
  // loop adds (run status, screenshot notes, hints after failures).
  async function responses(index) {
    const bodies = await stepBodies(backend);
    return functionResponses(bodies.at(index)).map(({ name, response: { run_status, verification, batched, hint, ...rest } }) =>
      name === 'capture_screen' ? 'captured' : rest,
    );
  }
  // Runs the scripted task, answering its questions in order.
  async function runAnswering(task, answers) {
    await startAgent(desktop, task);
    const questions = [];
    for (const approved of answers) questions.push((await answerConfirm(desktop, approved)).message);
    const result = await finishAgent(desktop);
    assert.ok('ok' in result, JSON.stringify(result));
    assert.equal(result.progress.filter((p) => p.kind === 'confirm').length, answers.length);
    return questions;
  }

  it('clicks, right-clicks, scrolls and double-clicks at the mapped pixels after one consent; a denial clicks nothing', async () => {
    const log = startClient(desktop, inputLog, ['Input log', '2500x1380']);
    try {
      await log.focused();
      await script(
        call(capture, ['click', { x: 250, y: 750 }], ['click', { x: 500, y: 500, button: 'Right' }]),
        call(['scroll', { x: 500, y: 500, amount: -3 }], ['scroll', { x: 500, y: 500, amount: 400 }]),
        call(['double_click', { x: 400, y: 400 }]),
        say('Over to you.'),
      );
      assert.deepEqual(await runAnswering('click around', [true]), [
        'First action on "Input log (input-log)" this task - let Nolari control it?',
      ]);
      const p = pixel(250, 750);
      const buttons = log.of('button').map(({ button, x, y }) => [button, x, y]);
      const wheel = [...Array(3).fill([5, 1280, 720]), ...Array(50).fill([4, 1280, 720])];
      assert.deepEqual(buttons, [[1, p.x, p.y], [3, 1280, 720], ...wheel, [1, 1024, 576], [1, 1024, 576]]);
      assert.deepEqual(await responses(1), [
        'captured',
        { result: `Clicked left at (${p.x}, ${p.y}).` },
        { result: 'Clicked right at (1280, 720).' },
      ]);
      assert.deepEqual(await responses(2), [
        { result: 'Scrolled -3 at (1280, 720).' },
        { result: 'Scrolled 50 at (1280, 720) (capped from 400).' },
      ]);
      assert.deepEqual(await responses(3), [{ result: 'Double-clicked (1024, 576).' }]);

      const before = log.of('button').length;
      await script(call(capture, ['click', { x: 500, y: 500 }]), say('Stopping.'));
      await runAnswering('click again', [false]);
      assert.deepEqual(await responses(1), [
        'captured',
        { error: 'Denied: the user has not approved Nolari controlling "input-log" for this task.' },
      ]);
      await sleep(300);
      assert.equal(log.of('button').length, before, 'the denied click reached the window');
    } finally {
      await log.stop();
    }
  });

  it('asks about a window whose process cannot be read as an unknown application, once for that window', async () => {
    const log = startClient(desktop, inputLog, ['Nameless', '2500x1380', 'nopid']);
    try {
      await log.focused();
      await script(call(capture, ['click', { x: 500, y: 500 }]), call(['click', { x: 510, y: 500 }]), say('Over to you.'));
      assert.deepEqual(await runAnswering('click a nameless window', [true]), [
        'First action on "Nameless (unknown application)" this task - let Nolari control it?',
      ]);
      assert.deepEqual(log.of('button').map(({ x, y }) => [x, y]), [[1280, 720], [1306, 720]]);

      await script(call(capture, ['click', { x: 500, y: 500 }]), say('Stopping.'));
      await runAnswering('click it again', [false]);
      assert.deepEqual(await responses(1), [
        'captured',
        { error: 'Denied: the user has not approved Nolari controlling "unknown application" for this task.' },
      ]);
      await sleep(300);
      assert.equal(log.of('button').length, 2, 'the denied click reached the window');
    } finally {
      await log.stop();
    }
  });

  it('presses combos in order, types keys the keyboard lacks, and leaves nothing held or mapped', async () => {
    const log = startClient(desktop, inputLog, ['Key log', '800x600', `watch=${KEYSYM.adiaeresis}`]);
    try {
      await log.focused();
      await script(
        call(['press_key', { keys: 'ctrl+shift+t' }]),
        call(['press_key', { keys: 'ctrl+\u00e4' }]),
        call(['press_key', { keys: 'tab, ctrl+nokey' }]),
        say('Over to you.'),
      );
      await runAnswering('press keys', [true]);
      const name = Object.fromEntries(Object.entries(KEYSYM).map(([k, v]) => [v, k]));
      const keys = log.lines.filter((l) => l.type === 'press' || l.type === 'release').map((l) => `${l.type} ${name[l.keysym] ?? l.keysym}`);
      assert.deepEqual(keys, [
        'press Control_L', 'press Shift_L', 'press t', 'release t', 'release Shift_L', 'release Control_L',
        'press Control_L', 'press adiaeresis', 'release adiaeresis', 'release Control_L',
        'press Tab', 'release Tab',
      ]);
      assert.deepEqual(await responses(1), [{ result: 'Pressed ctrl+shift+t.' }]);
      assert.deepEqual(await responses(3), [{ error: 'unknown key "nokey" in "ctrl+nokey"' }]);

      // A plain click afterwards sees no key down and the spare key unmapped.
      await desktop.x.xdotool('mousemove', '--window', await desktop.x.windowTitled('Key log'), 20, 20, 'click', 1);
      const probe = await pollUntil(() => log.of('button')[0], { what: 'the probe click' });
      assert.deepEqual([probe.state, probe.keys_down, probe.watched_mapped], [0, 0, false]);
    } finally {
      await log.stop();
    }
  });

  it('pastes multi-line text into a text field and puts the old clipboard back', async () => {
    const field = startClient(desktop, textField, ['Text field']);
    const owner = xclipHolding(desktop, 'held before');
    try {
      await field.focused();
      await pollUntil(async () => (await clipboard(desktop)) === 'held before', { what: 'xclip to hold the clipboard' });
      await script(call(['type_text', { text: 'h\u00e9llo\n' }]), say('Over to you.'));
      await runAnswering('type it', [true]);
      assert.deepEqual(await responses(1), [{ result: 'Typed 6 characters via paste.', mode: 'paste' }]);
      assert.equal(field.of('text').at(-1)?.text, 'h\u00e9llo\n');
      assert.equal(await clipboard(desktop), 'held before');
    } finally {
      await field.stop();
      await stopPids([owner.pid].filter(isAlive));
    }
  });

  it('converts Markdown for a browser, keeps it for an editor, and says the text could not be read back', async () => {
    const converted = 'Markdown was converted to plain text for this app (pass format="raw" to type it verbatim).';
    const unread =
      "The typed text was not found in the app's accessible content - check the screenshot before relying on it " +
      '(some apps do not expose their text).';
    // Started under these names, the field's process is named like them.
    const cases = [
      { program: 'firefox', typed: 'Title\nbold words', extra: { formatted: converted } },
      { program: 'gedit', typed: '# Title\n**bold** words', extra: {} },
    ];
    for (const { program, typed, extra } of cases) {
      const link = join(desktop.dirs.tmp, program);
      if (!existsSync(link)) symlinkSync(textField, link);
      const field = startClient(desktop, link, [`${program} page`]);
      try {
        await field.focused();
        await script(call(['type_text', { text: '# Title\n**bold** words' }]), say('Over to you.'));
        assert.deepEqual(await runAnswering(`type into ${program}`, [true]), [
          `First action on "${program} page (${program})" this task - let Nolari control it?`,
        ]);
        const count = [...typed].length;
        assert.deepEqual(await responses(1), [
          { result: `Typed ${count} characters via paste.`, mode: 'paste', ...extra, verified: false, note: unread },
        ]);
        assert.equal(field.of('text').at(-1)?.text, typed);
      } finally {
        await field.stop();
      }
    }
  });

  it('types a word into a terminal through keystrokes', async () => {
    const out = join(desktop.dirs.tmp, 'typed.txt');
    const term = spawn('xterm', ['-T', 'Terminal', '-e', 'sh', '-c', `IFS= read -r line; printf %s "$line" > ${out}`], {
      env: desktop.env,
      stdio: 'ignore',
    });
    adopt(term.pid);
    try {
      await pollUntil(
        async () => (await run('xdotool', ['getactivewindow', 'getwindowname'], { env: desktop.env })).stdout.trim() === 'Terminal',
        { what: 'the terminal to get the focus' },
      );
      await script(call(['type_text', { text: 'hello\n' }]), say('Over to you.'));
      assert.deepEqual(await runAnswering('type in the terminal', [true]), [
        'First action on "Terminal (xterm)" this task - let Nolari control it?',
      ]);
      assert.deepEqual(await responses(1), [{ result: 'Typed 6 characters via keystrokes.', mode: 'keystrokes' }]);
      await pollUntil(() => existsSync(out) && readFileSync(out, 'utf8') === 'hello', { what: 'the typed line' });
    } finally {
      await stopPids([term.pid].filter(isAlive));
    }
  });

  it('keeps text set on the clipboard pasteable and reads what another client set', async () => {
    await script(call(['set_clipboard', { text: 'caf\u00e9 kept' }]), say('Over to you.'));
    await runAnswering('set the clipboard', []);
    assert.deepEqual(await responses(1), [{ result: 'Copied 9 characters to the clipboard.' }]);
    await sleep(1000);
    assert.equal(await clipboard(desktop), 'caf\u00e9 kept');

    const owner = xclipHolding(desktop, '  from xclip');
    try {
      await pollUntil(async () => (await clipboard(desktop)) === '  from xclip', { what: 'xclip to hold the clipboard' });
      await script(call(['get_clipboard', {}], ['notify', { message: 'done' }]), say('Over to you.'));
      await runAnswering('read the clipboard', []);
      assert.deepEqual(await responses(1), [{ result: '  from xclip' }, { result: 'Notification shown.' }]);
    } finally {
      await stopPids([owner.pid].filter(isAlive));
    }
  });
});
