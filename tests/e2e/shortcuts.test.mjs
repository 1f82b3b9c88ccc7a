// System-wide shortcuts of the real program: keys typed through XTEST reach
// it with no window focused, a page's own shortcuts reach its channel, and a
// combination another program holds is reported and skipped.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { isAlive, stopPids } from './harness/processes.mjs';
import { X_GRAB_PRELUDE } from './harness/key_grab.mjs';

// Another X client that holds a passive grab of Ctrl+Shift+<key> until ended
// (libX11 through Python's ctypes: no toolkit, just the grab).
async function holdGrab(env, key) {
  const script = `${X_GRAB_PRELUDE}
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(d, code, 4 | 1, x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print('held', flush=True)
sys.stdin.read()
`;
  const child = spawn('python3', ['-c', script, key], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => String(d).includes('held') && resolve());
    child.once('exit', (code) => reject(new Error(`the grabbing client ended (${code})`)));
  });
  return child;
}

// Starts collecting the named events in a page; `seen(page)` reads them.
async function collect(page, events) {
  await page.exec(async (names) => {
    for (const unlisten of window.__seenUnlisten ?? []) await unlisten();
    window.__seenEvents = [];
    window.__seenUnlisten = [];
    for (const name of names)
      window.__seenUnlisten.push(await window.__TROVIK__.event.listen(name, (e) => window.__seenEvents.push(e.event)));
  }, events);
}
const seen = (page) => page.exec(() => window.__seenEvents);

describe('global shortcuts', { timeout: 300000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('every built-in shortcut is registered', async () => {
    const list = await desktop.page('main').invoke('shortcuts_list');
    assert.ok('ok' in list, JSON.stringify(list));
    assert.equal(list.ok.length, 7);
    for (const row of list.ok) assert.deepEqual([row.id, row.available, row.error], [row.id, true, null]);
  });

  it('a page registers its own shortcut and gets its presses and releases on its channel', async () => {
    const main = desktop.page('main');
    const registered = await main.exec(async () => {
      window.__keys = [];
      const channel = new window.__TROVIK__.core.Channel((m) => window.__keys.push(m));
      await window.__TROVIK__.core.invoke('plugin:global-shortcut|register', {
        shortcuts: ['CommandOrControl+Shift+K'],
        handler: channel,
      });
      return window.__TROVIK__.core.invoke('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Shift+K' });
    });
    assert.equal(registered, true);
    await desktop.x.xdotool('key', 'ctrl+shift+k');
    const keys = await pollUntil(async () => {
      const k = await main.exec(() => window.__keys);
      return k.length >= 2 && k;
    }, { what: 'the channel to get the key' });
    assert.deepEqual(keys, [
      { shortcut: 'CommandOrControl+Shift+K', state: 'Pressed' },
      { shortcut: 'CommandOrControl+Shift+K', state: 'Released' },
    ]);

    await main.invoke('plugin:global-shortcut|unregister', { shortcuts: ['CommandOrControl+Shift+K'] });
    await desktop.x.xdotool('key', 'ctrl+shift+k');
    await sleep(300);
    assert.equal((await main.exec(() => window.__keys)).length, 2, 'no key after unregister');
  });

  it('Ctrl+Shift+S with no meeting sends capture-analyze and brings main to the front', async () => {
    const overlay = desktop.page('overlay');
    await collect(overlay, ['capture-analyze', 'meeting-hotkey']);
    await desktop.page('main').invoke('plugin:window|hide');
    await desktop.waitMapped('main', false);
    await desktop.x.xdotool('key', 'ctrl+shift+s');
    await desktop.waitMapped('main', true);
    const mainId = await desktop.xWindow('main');
    await pollUntil(async () => (await desktop.x.activeWindow()) === mainId, { what: 'main to have the focus' });
    assert.deepEqual(await pollUntil(async () => (await seen(overlay)).length && seen(overlay)), ['capture-analyze']);
  });

  it('Ctrl+Shift+Enter with no meeting shows main and sends meeting-hotkey', async () => {
    const overlay = desktop.page('overlay');
    await collect(overlay, ['capture-analyze', 'meeting-hotkey']);
    await desktop.page('main').invoke('plugin:window|hide');
    await desktop.waitMapped('main', false);
    await desktop.x.xdotool('key', 'ctrl+shift+Return');
    await desktop.waitMapped('main', true);
    assert.deepEqual(await pollUntil(async () => (await seen(overlay)).length && seen(overlay)), ['meeting-hotkey']);
  });

  it('a minimised main window comes back with the focus by its shortcut and by show_main_window', async () => {
    const mainId = await desktop.xWindow('main');
    const iconic = async () => /window state: Iconic/.test((await desktop.x.property(mainId, 'WM_STATE')) ?? '');
    const ways = [
      ['Ctrl+Shift+Enter', () => desktop.x.xdotool('key', 'ctrl+shift+Return')],
      ['Ctrl+Shift+S', () => desktop.x.xdotool('key', 'ctrl+shift+s')],
      ['show_main_window', () => desktop.page('overlay').invoke('show_main_window')],
    ];
    for (const [way, show] of ways) {
      await desktop.page('main').invoke('plugin:window|minimize');
      await pollUntil(iconic, { what: `main minimised before ${way}` });
      await show();
      await pollUntil(async () => !(await iconic()) && (await desktop.x.activeWindow()) === mainId, {
        what: `main restored and focused by ${way}`,
      });
    }
  });

  it('a shortcut acts on the press; holding and releasing it adds nothing', async () => {
    const overlay = desktop.page('overlay');
    await collect(overlay, ['capture-analyze']);
    await desktop.x.xdotool('keydown', 'ctrl+shift+s');
    assert.deepEqual(await pollUntil(async () => (await seen(overlay)).length && seen(overlay)), ['capture-analyze']);
    await sleep(1000); // past the key repeat delay
    await desktop.x.xdotool('keyup', 'ctrl+shift+s');
    await sleep(300);
    assert.deepEqual(await seen(overlay), ['capture-analyze']);
  });
});

describe('a shortcut another program holds', { timeout: 300000 }, () => {
  let desktop;
  let grabber;
  before(async () => {
    desktop = await startDesktop({ launch: false });
    grabber = await holdGrab(desktop.env, 'q');
    await desktop.launchApp();
  });
  after(async () => {
    if (grabber && isAlive(grabber.pid)) await stopPids([grabber.pid]);
    await desktop?.stop();
  });

  it('is reported and listed as unavailable; the others stay available', async () => {
    const list = (await desktop.page('main').invoke('shortcuts_list')).ok;
    const byId = Object.fromEntries(list.map((row) => [row.id, row]));
    assert.deepEqual(
      [byId.ocella.available, byId.ocella.error, byId.ocella.display],
      [false, 'HotKey already registered', 'Ctrl+Shift+Q'],
    );
    for (const id of ['ask', 'capture', 'suggest', 'navari', 'scrivo', 'move']) assert.equal(byId[id].available, true, id);
    const log = await pollUntil(() => {
      const text = readFileSync(join(desktop.dirs.logs, 'webdriver.log'), 'utf8');
      return text.includes('[shortcuts] could not register') && text;
    }, { what: 'the refusal on standard error' });
    assert.match(log, /\[shortcuts\] could not register Ctrl\+Shift\+Q: HotKey already registered\n/);
  });

  it('the other shortcuts still work', async () => {
    const overlay = desktop.page('overlay');
    await collect(overlay, ['capture-analyze']);
    await desktop.x.xdotool('key', 'ctrl+shift+s');
    assert.deepEqual(await pollUntil(async () => (await seen(overlay)).length && seen(overlay)), ['capture-analyze']);
  });
});
