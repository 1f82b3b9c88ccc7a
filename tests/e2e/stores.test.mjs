// The app's stores against what a full disk, another program or a hand edit
// leaves in their place, through the commands and pages that change them: a
// file cut short is kept aside before the next save; one the app cannot read
// (mode 0, a link to a folder, a FIFO, a device, a 1 GB file) is never written
// over and the command says why; a link to a file outside is read, and the
// save replaces the link in the app's folder and leaves that file as it was.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signIn, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { launcherWithoutFileCapabilities } from './harness/other_user.mjs';
import { showSettingsPage, waitText } from './harness/pages.mjs';

const denied = 'Permission denied (os error 13)';
const folder = 'Is a directory (os error 21)';
const huge = 'too large (1073741824 bytes; a file of this store holds at most 4194304)';

// Each store with the command that changes it, the start of that command's
// error when the file cannot be read, and the command that shows it, if any.
const STORES = [
  { file: 'window_prefs.json', change: ['window_prefs_set', { prefs: { hide_from_taskbar: true } }], failed: 'Failed to save window preferences: ' },
  { file: 'meeting_profile.json', change: ['meeting_set_profile', { profile: { about: 'changed' } }], failed: 'Failed to save profile: ' },
  { file: 'bridge.json', change: ['link_new_pair_code'], failed: 'Failed to save the link settings: ' },
  { file: 'agent_api.json', change: ['agent_api_set', { enabled: true, allowZuvavez: false }], failed: 'Failed to save the agent API settings: ', shown: 'agent_api_info' },
  {
    file: 'guard.json',
    change: ['guard_set', { config: { mode: 'approve', deny: ['rm'], allow: [], pre_tool: [], post_tool: [], unrestricted: false } }],
    failed: 'Failed to save the guard settings: ',
    shown: 'guard_get',
  },
  { file: 'agent_memory.json', change: ['agent_memory_clear'], failed: "Could not save the agent's memory: ", shown: 'agent_memory_list' },
  { file: 'kaggle_model.json', change: ['research_config_set', { update: { temperature: 0.5 } }], failed: 'Could not save the settings: ' },
];

const MEMORY = [{ id: 'm-1', scope: 'global', kind: 'fact', text: 'the api listens on 4000', uses: 0, created: 1, updated: 1 }];

describe('stores that cannot be read or do not parse', { timeout: 420000 }, () => {
  let desktop, backend, launcher;
  const dir = () => join(desktop.dirs.config, 'trovik');
  const path = (file) => join(dir(), file);
  const invoke = (cmd, args = {}) => desktop.page('main').invoke(cmd, args);
  const whole = {};
  const restart = async (prepare) => {
    await desktop.quitApp();
    prepare();
    await desktop.launchApp({ launcher });
  };

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    launcher = launcherWithoutFileCapabilities(desktop.dirs.root, desktop.binary);
    await desktop.launchApp({ launcher });
    await signIn(desktop);
    // Every store as the app itself writes it.
    for (const { file, change: [cmd, args] } of STORES) {
      if (file === 'agent_memory.json') writeFileSync(path(file), JSON.stringify(MEMORY), { mode: 0o600 });
      else assert.ok('ok' in (await invoke(cmd, args)), `${cmd} at first`);
    }
    for (const { file } of [...STORES, { file: 'config.json' }]) whole[file] = readFileSync(path(file), 'utf8');
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('a file cut short is kept aside as <name>.invalid, and the change is saved', async () => {
    const cut = (file) => whole[file].slice(0, Math.floor(whole[file].length / 2));
    const all = [...STORES, { file: 'config.json', change: ['sign_in_with_token', { accessToken: 't' }] }];
    await restart(() => {
      for (const { file } of all) writeFileSync(path(file), cut(file));
    });
    // config.json is kept aside as the app starts: the run starts signed out.
    assert.deepEqual(await invoke('get_auth_state'), { ok: { signed_in: false, user: null } });
    for (const { file, change: [cmd, args] } of all) {
      const answer = await invoke(cmd, args);
      assert.ok('ok' in answer, `${cmd}: ${JSON.stringify(answer)}`);
      assert.equal(readFileSync(`${path(file)}.invalid`, 'utf8'), cut(file), file);
      JSON.parse(readFileSync(path(file), 'utf8'));
      assert.equal(lstatSync(`${path(file)}.invalid`).mode & 0o777, 0o600, `${file}: the kept copy is the user's alone`);
    }
    // Put back for the next test.
    await restart(() => {
      for (const { file } of all) {
        writeFileSync(path(file), whole[file], { mode: 0o600 });
        rmSync(`${path(file)}.invalid`);
      }
    });
  });

  it('a file made unreadable is never written over: each change and each page that shows it says why', async () => {
    await restart(() => {
      for (const { file } of STORES) chmodSync(path(file), 0);
    });
    try {
      for (const { file, change: [cmd, args], failed, shown } of STORES) {
        const why = `could not read ${file}: ${denied}`;
        assert.deepEqual(await invoke(cmd, args), { err: failed + why }, cmd);
        if (shown) assert.deepEqual(await invoke(shown), { err: why }, shown);
      }
      await showSettingsPage(desktop, 'Agent API');
      await waitText(desktop, `could not read agent_api.json: ${denied}`);
      await showSettingsPage(desktop, 'Agent & safety');
      await waitText(desktop, `could not read guard.json: ${denied}`);
    } finally {
      for (const { file } of STORES) chmodSync(path(file), 0o600);
    }
    for (const { file } of STORES) {
      assert.equal(readFileSync(path(file), 'utf8'), whole[file], `${file} as it was`);
      assert.equal(existsSync(`${path(file)}.invalid`), false, file);
    }
  });

  // What another program may put at config.json, each beside what it may put
  // at another store, one start each.
  it('config.json as a link to a folder, a FIFO, a 1 GB file or mode 0: signed out, never written over, and sign-in says why', async () => {
    const home = desktop.dirs.home;
    const outside = join(home, 'bridge-settings.json');
    const cases = [
      {
        what: 'a link to a folder',
        config: () => {
          mkdirSync(join(home, 'Projects', 'work'), { recursive: true });
          mkdirSync(join(home, 'Projects.invalid', 'neighbour'), { recursive: true });
          symlinkSync(join(home, 'Projects'), path('config.json'));
        },
        error: folder,
        others: () => {
          execFileSync('mkfifo', [path('window_prefs.json')]);
          writeFileSync(outside, JSON.stringify({ pair_code: 'ABCD-1234-EF56', accept_tasks: true }));
          symlinkSync(outside, path('bridge.json'));
        },
        check: async () => {
          assert.deepEqual(await invoke('window_prefs_set', { prefs: {} }), {
            err: 'Failed to save window preferences: could not read window_prefs.json: a FIFO, not a file',
          });
          assert.equal((await invoke('link_info')).ok.pair_code, 'ABCD-1234-EF56', 'read through the link');
          assert.ok('ok' in (await invoke('link_new_pair_code')));
          assert.equal(lstatSync(path('bridge.json')).isSymbolicLink(), false, 'the link is replaced');
          assert.equal(JSON.parse(readFileSync(outside, 'utf8')).pair_code, 'ABCD-1234-EF56', 'its target as it was');
          assert.deepEqual(readdirSync(join(home, 'Projects')), ['work']);
          assert.deepEqual(readdirSync(join(home, 'Projects.invalid')), ['neighbour']);
          assert.equal(lstatSync(path('config.json')).isSymbolicLink(), true);
        },
      },
      {
        what: 'a FIFO',
        config: () => execFileSync('mkfifo', [path('config.json')]),
        error: 'a FIFO, not a file',
        others: () => {
          writeFileSync(path('meeting_profile.json'), '');
          truncateSync(path('meeting_profile.json'), 1 << 30);
          symlinkSync('/dev/zero', path('guard.json'));
        },
        check: async () => {
          assert.deepEqual(await invoke('sign_out'), { ok: null }, 'sign-out does not wait on the FIFO');
          assert.deepEqual(await invoke('meeting_set_profile', { profile: {} }), {
            err: `Failed to save profile: could not read meeting_profile.json: ${huge}`,
          });
          assert.deepEqual(await invoke('guard_get'), { err: 'could not read guard.json: a device, not a file' });
          assert.equal(lstatSync(path('meeting_profile.json')).size, 1 << 30);
        },
      },
      {
        what: 'a 1 GB file',
        config: () => {
          writeFileSync(path('config.json'), '');
          truncateSync(path('config.json'), 1 << 30);
        },
        error: huge,
        others: () => {
          mkdirSync(join(home, 'api-folder'), { recursive: true });
          symlinkSync(join(home, 'api-folder'), path('agent_api.json'));
        },
        check: async () => {
          assert.deepEqual(await invoke('agent_api_info'), { err: `could not read agent_api.json: ${folder}` });
          assert.equal(lstatSync(path('config.json')).size, 1 << 30);
        },
      },
      {
        what: 'mode 0',
        config: () => {
          writeFileSync(path('config.json'), whole['config.json'], { mode: 0o600 });
          chmodSync(path('config.json'), 0);
        },
        error: denied,
        others: () => {},
        check: async () => {
          chmodSync(path('config.json'), 0o600);
          assert.equal(readFileSync(path('config.json'), 'utf8'), whole['config.json']);
        },
      },
    ];
    for (const c of cases) {
      await restart(() => {
        for (const file of ['config.json', 'window_prefs.json', 'bridge.json', 'meeting_profile.json', 'guard.json', 'agent_api.json'])
          rmSync(path(file), { force: true, recursive: false });
        c.config();
        c.others();
      });
      assert.deepEqual(await invoke('get_auth_state'), { ok: { signed_in: false, user: null } }, c.what);
      const unread = `could not read config.json: ${c.error}`;
      assert.deepEqual(await invoke('sign_in_with_token', { accessToken: 't' }), {
        err: `Signed in, but the sign-in could not be kept: ${unread} when the app started; restart it once the file can be read`,
      }, c.what);
      assert.deepEqual(await invoke('get_auth_state'), { ok: { signed_in: false, user: null } }, `${c.what}: no sign-in the next start forgets`);
      assert.deepEqual(await invoke('get_mcp_servers'), { err: `The MCP servers cannot be shown: ${unread}` }, c.what);
      assert.equal(existsSync(`${path('config.json')}.invalid`), false, c.what);
      await c.check();
    }
  });

  it('config.json as a link to a file outside: read through it, and the save lands in the app\'s folder', async () => {
    const outside = join(desktop.dirs.home, 'dotfiles-config.json');
    await restart(() => {
      rmSync(path('config.json'), { force: true });
      writeFileSync(outside, whole['config.json'], { mode: 0o644 });
      symlinkSync(outside, path('config.json'));
    });
    assert.equal((await invoke('get_auth_state')).ok.signed_in, true, 'the sign-in stored there');
    assert.deepEqual(await invoke('set_mcp_servers', { json: '[]' }), { ok: 'Saved 0 server(s).' });
    assert.equal(lstatSync(path('config.json')).isSymbolicLink(), false);
    assert.equal(JSON.parse(readFileSync(path('config.json'), 'utf8')).session_token, JSON.parse(whole['config.json']).session_token);
    assert.equal(readFileSync(outside, 'utf8'), whole['config.json'], 'the file outside as it was');
    assert.equal(lstatSync(outside).mode & 0o777, 0o644, 'and its mode');
  });
});
