// The tray icon of the real program as a desktop panel reads it over the
// session bus (the StatusNotifierItem and its exported menu), and the
// panel's clicks on the menu.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { isAlive } from './harness/processes.mjs';
import { findItem, itemProperties, menuEntries, click, startTrayHost } from './harness/tray.mjs';

const MENU = [
  ['standard', 'Open Nolari Zuvavez'],
  ['standard', 'Ask Nolari at cursor\u2026 (Ctrl+Shift+Space)'],
  ['standard', 'Toggle Nolari Ocella (Ctrl+Shift+Q)'],
  ['standard', 'Nolari Navari bar (Ctrl+Shift+\\)'],
  ['separator', undefined],
  ['standard', 'Show in Taskbar'],
  ['separator', undefined],
  ['standard', 'Quit Nolari Zuvavez'],
];

describe('the tray icon', { timeout: 300000 }, () => {
  let desktop, item, props, entries;
  before(async () => {
    desktop = await startDesktop();
    item = await pollUntil(() => findItem(desktop), { what: 'the tray icon on the bus' });
    props = await itemProperties(desktop, item);
    entries = await menuEntries(desktop, item, props.menu);
  });
  after(() => desktop?.stop());

  it('shows the built-in 32×32 image with the product name as its title', () => {
    assert.equal(props.title, 'Nolari Zuvavez');
    assert.equal(props.status, 'Active');
    const file = join(props.iconThemePath, `${props.iconName}.png`);
    assert.ok(file.startsWith(desktop.dirs.runtime), `${file} is in the runtime folder`);
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [32, 32]);
  });

  it('its menu holds the eight entries of the table, in order', () => {
    assert.deepEqual(entries.map((e) => [e.type, e.label]), MENU);
    const taskbar = entries[5];
    assert.deepEqual([taskbar.toggleType, taskbar.toggleState], ['checkmark', 1]);
  });

  it('"Open Nolari Zuvavez" brings main to the front with the focus', async () => {
    await desktop.page('main').invoke('plugin:window|hide');
    await desktop.waitMapped('main', false);
    await click(desktop, item, props.menu, entries[0]);
    await desktop.waitMapped('main', true);
    const mainId = await desktop.xWindow('main');
    await pollUntil(async () => (await desktop.x.activeWindow()) === mainId, { what: 'main to have the focus' });
  });

  it('"Quit Nolari Zuvavez" ends the program', async () => {
    const pid = desktop.appPid;
    await click(desktop, item, props.menu, entries[7]);
    await pollUntil(() => !isAlive(pid), { what: 'the program to end' });
  });
});

describe('"Show in Taskbar" when main starts hidden from the taskbar', { timeout: 300000 }, () => {
  let desktop, item, menu;
  const prefsFile = () => join(desktop.dirs.config, 'trovik', 'window_prefs.json');
  before(async () => {
    desktop = await startDesktop({ launch: false });
    mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
    writeFileSync(prefsFile(), JSON.stringify({ hide_from_taskbar: true }));
    await desktop.launchApp();
    item = await pollUntil(() => findItem(desktop), { what: 'the tray icon on the bus' });
    menu = (await itemProperties(desktop, item)).menu;
  });
  after(() => desktop?.stop());

  it('starts unticked; choosing it ticks it, stores the choice and lists main in the taskbar', async () => {
    const taskbar = (await menuEntries(desktop, item, menu))[5];
    assert.equal(taskbar.label, 'Show in Taskbar');
    assert.equal(taskbar.toggleState, 0);
    const mainId = await desktop.xWindow('main');
    assert.ok((await desktop.x.atoms(mainId, '_NET_WM_STATE')).includes('_NET_WM_STATE_SKIP_TASKBAR'));

    await click(desktop, item, menu, taskbar);
    await pollUntil(async () => (await menuEntries(desktop, item, menu))[5].toggleState === 1, { what: 'the tick' });
    await pollUntil(() => existsSync(prefsFile()) && JSON.parse(readFileSync(prefsFile(), 'utf8')).hide_from_taskbar === false,
      { what: 'hide_from_taskbar false in window_prefs.json' });
    await pollUntil(async () => !(await desktop.x.atoms(mainId, '_NET_WM_STATE')).includes('_NET_WM_STATE_SKIP_TASKBAR'),
      { what: 'main to be listed in the taskbar' });
  });
});

// The title bar's close button of the main window, as the user sees and clicks it.
const CLOSE = 'button[title^="Close ("]';
const TO_TRAY = 'Close (minimizes to tray - reopen from the tray icon or a shortcut)';
const TO_TASKBAR = 'Close (minimizes to the taskbar - this desktop shows no tray icon)';

// A press of the pointer on it (X input: the window may be gone before a
// driver's click would answer).
async function pressClose(desktop) {
  const id = await desktop.xWindow('main');
  await desktop.x.xdotool('windowactivate', '--sync', id);
  const win = await desktop.x.info(id);
  const at = await desktop.page('main').exec((css) => {
    const r = document.querySelector(css).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }, CLOSE);
  await desktop.x.xdotool('mousemove', win.x + at.x, win.y + at.y);
  await desktop.x.xdotool('click', '1');
}

describe('the title bar\'s close follows the tray host', { timeout: 300000 }, () => {
  const closeTitle = (desktop) => desktop.page('main').exec((css) => document.querySelector(css)?.title ?? null, CLOSE);
  const states = async (desktop) => ({
    visible: (await desktop.page('main').invoke('plugin:window|is_visible')).ok,
    minimized: (await desktop.page('main').invoke('plugin:window|is_minimized')).ok,
  });

  it('with no tray host, × minimises main to the taskbar and says so', async () => {
    const desktop = await startDesktop();
    try {
      assert.equal(await pollUntil(() => closeTitle(desktop), { what: 'the close button' }), TO_TASKBAR);
      await pressClose(desktop);
      const mainId = await desktop.xWindow('main');
      await pollUntil(async () => (await desktop.x.atoms(mainId, '_NET_WM_STATE')).includes('_NET_WM_STATE_HIDDEN'), {
        what: 'main minimised by the window manager',
      });
      assert.deepEqual(await states(desktop), { visible: true, minimized: true });
      assert.ok(!(await desktop.x.atoms(mainId, '_NET_WM_STATE')).includes('_NET_WM_STATE_SKIP_TASKBAR'), 'main is in the taskbar');
    } finally {
      await desktop.stop();
    }
  });

  it('with a tray host, × hides main to the icon; a host that comes later changes the tooltip', async () => {
    const desktop = await startDesktop({ launch: false });
    let host;
    try {
      host = await startTrayHost(desktop);
      await desktop.launchApp();
      await pollUntil(async () => (await closeTitle(desktop)) === TO_TRAY, { what: 'the tray tooltip' });
      await pressClose(desktop);
      await desktop.waitMapped('main', false);
      assert.deepEqual(await states(desktop), { visible: false, minimized: false });

      // The panel goes: the next close minimises; it comes back: hidden again.
      await desktop.showWindow('main');
      await host.stop();
      await pollUntil(async () => (await closeTitle(desktop)) === TO_TASKBAR, { what: 'the taskbar tooltip once the host is gone' });
      host = await startTrayHost(desktop);
      await pollUntil(async () => (await closeTitle(desktop)) === TO_TRAY, { what: 'the tray tooltip once a host comes' });
    } finally {
      await host?.stop();
      await desktop.stop();
    }
  });
});
