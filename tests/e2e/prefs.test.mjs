// Window preferences as the settings pages use them: saved, merged, applied
// to the windows and kept across restarts; and the shell's own commands.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync, existsSync, lstatSync, rmSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { isAlive } from './harness/processes.mjs';

const DEFAULTS = {
  hide_from_taskbar: false,
  start_in_background: false,
  hide_from_screen_share: true,
  share_usage_stats: true,
  working_banner: 'auto',
  banner_pos: null,
  ocella_on: false,
};

describe('window preferences', { timeout: 300000 }, () => {
  let desktop;
  const prefsFile = () => join(desktop.dirs.config, 'trovik', 'window_prefs.json');
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('with no file the defaults are answered and nothing is written', async () => {
    assert.deepEqual(await main().invoke('window_prefs_get'), { ok: DEFAULTS });
    assert.throws(() => readFileSync(prefsFile()));
  });

  // Each row saves `sent` over what the previous rows stored.
  const MERGES = [
    ['members left out take their defaults', { share_usage_stats: false, banner_pos: [10, 20] }, { share_usage_stats: false, banner_pos: [10, 20] }],
    ['a missing share_usage_stats turns it back on; a missing position keeps the stored one', { start_in_background: false }, { share_usage_stats: true, banner_pos: [10, 20] }],
    ['a null position keeps the stored one', { banner_pos: null, hide_from_taskbar: true }, { hide_from_taskbar: true, banner_pos: [10, 20] }],
    ['a new position replaces it', { banner_pos: [-5, 1080] }, { banner_pos: [-5, 1080] }],
    ['working_banner is normalised', { working_banner: ' Never ' }, { working_banner: 'never' }],
    ['an unknown banner mode becomes auto', { working_banner: 'sometimes' }, { working_banner: 'auto' }],
    ['ocella_on is never taken from the call', { ocella_on: true }, { ocella_on: false }],
    ['unknown members are ignored', { shiny: 1, hide_from_taskbar: true }, { hide_from_taskbar: true }],
  ];
  let stored = { ...DEFAULTS };
  for (const [what, sent, changes] of MERGES) {
    it(`window_prefs_set: ${what}`, async () => {
      const expected = { ...DEFAULTS, banner_pos: stored.banner_pos, ...changes };
      const events = await main().exec(async (prefs) => {
        const got = [];
        const stop = await window.__TROVIK__.event.listen('window-prefs', (e) => got.push(e.payload));
        const reply = await window.__TROVIK__.core.invoke('window_prefs_set', { prefs });
        await new Promise((r) => setTimeout(r, 300));
        stop();
        return { reply, got };
      }, sent);
      assert.deepEqual(events.reply, expected);
      assert.deepEqual(events.got, [expected], 'one "window-prefs" event with the stored record');
      assert.deepEqual(JSON.parse(readFileSync(prefsFile(), 'utf8')), expected);
      stored = expected;
    });
  }

  it('the file has its fixed form: every member in order, two-space indent, no final newline', async () => {
    const text = readFileSync(prefsFile(), 'utf8');
    assert.equal(text, JSON.stringify(stored, null, 2));
    assert.ok(!text.endsWith('\n'));
  });

  const BAD_ARGS = [
    ['a member of the wrong type', { prefs: { hide_from_taskbar: 'yes' } }],
    ['a position of another length', { prefs: { banner_pos: [1, 2, 3] } }],
    ['no prefs at all', {}],
  ];
  for (const [what, args] of BAD_ARGS) {
    it(`window_prefs_set with ${what} is refused and changes nothing`, async () => {
      const before = readFileSync(prefsFile(), 'utf8');
      const reply = await main().invoke('window_prefs_set', args);
      assert.match(reply.err, /^invalid args `prefs` for command `window_prefs_set`: /);
      assert.equal(readFileSync(prefsFile(), 'utf8'), before);
    });
  }

  it('hide_from_taskbar takes main out of the taskbar', async () => {
    const id = await desktop.xWindow('main');
    await pollUntil(async () => (await desktop.x.atoms(id, '_NET_WM_STATE')).includes('_NET_WM_STATE_SKIP_TASKBAR'), {
      what: 'main to skip the taskbar',
    });
    await main().invoke('window_prefs_set', { prefs: { ...stored, hide_from_taskbar: false } });
    await pollUntil(async () => !(await desktop.x.atoms(id, '_NET_WM_STATE')).includes('_NET_WM_STATE_SKIP_TASKBAR'), {
      what: 'main back in the taskbar',
    });
  });

  it('stealth_set saves the preference, answers the switch and tells every window', async () => {
    await desktop.page('scrivo').exec(async () => {
      const seen = [];
      const stop = await window.__TROVIK__.event.listen('stealth-changed', (e) => seen.push(e.payload));
      window.__seenStealth = seen;
      window.__stopStealth = stop;
    });
    assert.deepEqual(await main().invoke('stealth_set', { enabled: false }), { ok: false });
    assert.deepEqual(await main().invoke('stealth_get'), { ok: false });
    assert.equal(JSON.parse(readFileSync(prefsFile(), 'utf8')).hide_from_screen_share, false);
    const seen = await desktop.page('scrivo').exec(() => window.__seenStealth);
    assert.deepEqual(seen, [false]);
  });

  // Two writers of the one file: each must keep the other's change.
  it('a settings save and the assistant switch sent at the same moment both stay', async () => {
    const lost = await main().exec(async (base) => {
      const { invoke } = window.__TROVIK__.core;
      const rounds = [];
      for (let i = 0; i < 30; i++) {
        const on = i % 2 === 0;
        await Promise.all([
          invoke('window_prefs_set', { prefs: { ...base, share_usage_stats: !on } }),
          invoke('set_ai_active', { active: on }),
        ]);
        const got = await invoke('window_prefs_get');
        if (got.share_usage_stats === on || got.ocella_on !== on) rounds.push({ i, got });
      }
      return rounds;
    }, stored);
    assert.deepEqual(lost, [], 'rounds that lost one of the two changes');
    const file = JSON.parse(readFileSync(prefsFile(), 'utf8'));
    assert.deepEqual([file.share_usage_stats, file.ocella_on], [true, false]);
  });

  it('after a restart the same preferences are answered', async () => {
    const before = (await main().invoke('window_prefs_get')).ok;
    await desktop.restartApp();
    assert.deepEqual(await main().invoke('window_prefs_get'), { ok: before });
    assert.deepEqual(await main().invoke('stealth_get'), { ok: before.hide_from_screen_share });
  });

  const MALFORMED = [
    ['a member twice', '{"hide_from_taskbar": true, "hide_from_taskbar": true}'],
    ['trailing text', '{"hide_from_taskbar": true} !'],
    ['a position out of range', '{"banner_pos": [2147483648, 0]}'],
  ];
  for (const [what, text] of MALFORMED) {
    it(`a file with ${what} gives the defaults`, async () => {
      await desktop.quitApp();
      mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
      writeFileSync(prefsFile(), text);
      await desktop.launchApp();
      assert.deepEqual(await main().invoke('window_prefs_get'), { ok: DEFAULTS });
    });
  }

  // A folder behind the file's name cannot be read, for root as well (EISDIR).
  it('a preferences file that cannot be read is left as it is, and every save says why', async () => {
    await desktop.quitApp();
    const elsewhere = join(desktop.dirs.config, 'dotfiles');
    mkdirSync(elsewhere, { recursive: true });
    rmSync(prefsFile(), { force: true });
    symlinkSync(elsewhere, prefsFile());
    await desktop.launchApp();
    assert.deepEqual(await main().invoke('window_prefs_get'), { ok: DEFAULTS }, 'the defaults for this run');

    const reason = 'Failed to save window preferences: could not read window_prefs.json: Is a directory (os error 21)';
    assert.deepEqual(await main().invoke('stealth_set', { enabled: false }), { err: reason });
    assert.deepEqual(await main().invoke('stealth_get'), { ok: false }, 'the protection still follows for this run');
    assert.deepEqual(await main().invoke('window_prefs_set', { prefs: DEFAULTS }), { err: reason });
    assert.ok(lstatSync(prefsFile()).isSymbolicLink(), 'the file is left as it was');

    // Readable again: the next save changes only what it was asked to.
    const users = { ...DEFAULTS, hide_from_taskbar: true, start_in_background: true, share_usage_stats: false, working_banner: 'never', banner_pos: [3, 4] };
    rmSync(prefsFile());
    writeFileSync(prefsFile(), JSON.stringify(users, null, 2));
    assert.deepEqual(await main().invoke('stealth_set', { enabled: false }), { ok: false });
    assert.deepEqual(JSON.parse(readFileSync(prefsFile(), 'utf8')), { ...users, hide_from_screen_share: false });

    const log = readFileSync(join(desktop.dirs.logs, 'webdriver.log'), 'utf8').split('\n');
    assert.equal(log.filter((l) => l.startsWith('[store] could not read ') && l.includes('window_prefs.json')).length, 1);
    await main().invoke('window_prefs_set', { prefs: { ...users, start_in_background: false } });
  });

  it('start_in_background keeps main hidden at start, and a second launch shows it', async () => {
    await desktop.quitApp();
    writeFileSync(prefsFile(), JSON.stringify({ ...DEFAULTS, start_in_background: true }, null, 2));
    await desktop.launchApp();
    await desktop.waitMapped('main', false);
    const second = await desktop.runApp(['--automation'], { timeout: 30000 });
    assert.equal(second.code, 0, second.stderr);
    await desktop.waitMapped('main', true);
  });
});

describe('shell commands', { timeout: 180000 }, () => {
  let desktop, statusFile;
  before(async () => {
    desktop = await startDesktop({ launch: false });
    // The driver starts the app through this script, which records its exit status.
    statusFile = join(desktop.dirs.root, 'exit-status');
    const launcher = join(desktop.dirs.root, 'launch.sh');
    // The recorder runs in a session of its own, so the driver ending the launcher does not end it.
    writeFileSync(
      launcher,
      `#!/bin/sh\nsetsid sh -c '"$0" "$@"; echo $? > "${statusFile}"' "${desktop.binary}" "$@" &\nwait\n`,
      { mode: 0o755 },
    );
    await desktop.launchApp({ launcher });
  });
  after(() => desktop?.stop());

  it('install_kind follows APPIMAGE', async () => {
    assert.deepEqual(await desktop.page('main').invoke('install_kind'), { ok: 'package' });
  });

  it('open_in_main shows main and sends "open-conversation" to main only', async () => {
    await desktop.page('main').invoke('plugin:window|hide');
    await desktop.waitMapped('main', false);
    const listen = (label) =>
      desktop.page(label).exec(async () => {
        window.__opened = [];
        await window.__TROVIK__.event.listen('open-conversation', (e) => window.__opened.push(e.payload));
        return true;
      });
    await listen('main');
    await listen('overlay');
    assert.deepEqual(await desktop.page('overlay').invoke('open_in_main', { conversationId: 'abc' }), { ok: null });
    await desktop.waitMapped('main', true);
    await pollUntil(async () => (await desktop.page('main').exec(() => window.__opened)).length === 1, {
      what: 'main to hear open-conversation',
    });
    assert.deepEqual(await desktop.page('main').exec(() => window.__opened), ['abc']);
    assert.deepEqual(await desktop.page('overlay').exec(() => window.__opened), []);
  });

  it('open_in_main with no id and no current conversation only shows main', async () => {
    await desktop.page('main').invoke('set_conversation_id', { id: null });
    await desktop.page('main').exec(() => {
      window.__opened = [];
      return true;
    });
    assert.deepEqual(await desktop.page('main').invoke('open_in_main', {}), { ok: null });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await desktop.page('main').exec(() => window.__opened), []);
  });

  it('quit_app ends the process with status 0', async () => {
    const pid = desktop.appPid;
    // The page may go away before the driver hears back from it.
    await desktop.page('main').exec(() => {
      setTimeout(() => window.__TROVIK__.core.invoke('quit_app'), 50);
      return true;
    });
    await pollUntil(() => !isAlive(pid), { what: 'the app to end' });
    const status = await pollUntil(() => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim(), {
      what: 'the recorded exit status',
    });
    assert.equal(status, '0');
  });
});
