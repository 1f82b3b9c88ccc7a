// The app's tray icon as a desktop panel sees it over the session bus: the
// StatusNotifierItem, its exported menu, and clicks on the menu.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startClient } from './clients.mjs';
import { pollUntil } from './poll.mjs';
import { check } from './processes.mjs';

const trayHostScript = join(dirname(fileURLToPath(import.meta.url)), '../../fakes/desktop/tray_host.py');

const gdbus = (env, ...args) => check('gdbus', ['call', '--session', ...args], { env });

// The program's connection on the bus and the path of its icon.
export async function findItem(desktop) {
  const names = /\[(.*)\]/.exec(
    await gdbus(desktop.env, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
      'org.freedesktop.DBus.ListNames'),
  )[1];
  for (const name of names.match(/:\d+\.\d+/g)) {
    const pid = await gdbus(desktop.env, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name).catch(() => '');
    if (Number(/uint32 (\d+)/.exec(pid)?.[1]) !== desktop.appPid) continue;
    const tree = await check('gdbus', ['introspect', '--session', '--dest', name, '--object-path',
      '/org/ayatana/NotificationItem'], { env: desktop.env }).catch(() => '');
    const node = /node (\w+) \{/.exec(tree)?.[1];
    if (node) return { name, path: `/org/ayatana/NotificationItem/${node}` };
  }
  return false;
}

export async function itemProperties(desktop, item) {
  const out = await gdbus(desktop.env, '--dest', item.name, '--object-path', item.path, '--method',
    'org.freedesktop.DBus.Properties.GetAll', 'org.kde.StatusNotifierItem');
  const text = (key) => new RegExp(`'${key}': <(?:objectpath )?'([^']*)'>`).exec(out)?.[1];
  return { title: text('Title'), status: text('Status'), iconName: text('IconName'),
    iconThemePath: text('IconThemePath'), menu: text('Menu') };
}

// GVariant's text form of a string: '…' with \\ and \' escaped.
const unquote = (s) => s.replace(/\\(.)/g, '$1');

// The menu's top-level entries in order: {id, type, label, toggleType, toggleState}.
export async function menuEntries(desktop, item, menu) {
  const out = await gdbus(desktop.env, '--dest', item.name, '--object-path', menu, '--method',
    'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  const entries = [];
  for (const [, id, props] of out.matchAll(/<\((\d+), \{((?:[^}']|'(?:[^'\\]|\\.)*')*)\}/g)) {
    const text = (key) => {
      const m = new RegExp(`'${key}': <'((?:[^'\\\\]|\\\\.)*)'>`).exec(props);
      return m ? unquote(m[1]) : undefined;
    };
    const state = /'toggle-state': <(-?\d+)>/.exec(props)?.[1];
    entries.push({ id: Number(id), type: text('type') ?? 'standard', label: text('label'), toggleType: text('toggle-type'),
      toggleState: state === undefined ? undefined : Number(state) });
  }
  return entries;
}

export async function click(desktop, item, menu, entry) {
  await gdbus(desktop.env, '--dest', item.name, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event',
    String(entry.id), 'clicked', '<"">', '0');
}

// Clicks the top-level entry with that label.
export async function clickLabel(desktop, item, menu, label) {
  const entry = (await menuEntries(desktop, item, menu)).find((e) => e.label === label);
  if (!entry) throw new Error(`no tray entry ${label}`);
  await click(desktop, item, menu, entry);
}

// A panel's tray host (the StatusNotifierWatcher) on the test's bus, once it
// owns its name; `stop()` takes it away as a panel that quits does.
export async function startTrayHost(desktop) {
  const host = startClient(desktop, trayHostScript, []);
  await pollUntil(() => host.of('ready').length > 0, { what: 'the tray host on the bus' });
  return host;
}
