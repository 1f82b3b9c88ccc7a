// The services a desktop session has before any program starts: an X server,
// a window manager on it and a private session bus.
import { start, check, run } from './processes.mjs';
import { pollUntil } from './poll.mjs';

// Reads the first line a child writes to its descriptor 3.
function firstLineOnFd3(child, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      const newline = text.indexOf('\n');
      if (newline >= 0) resolve(text.slice(0, newline).trim());
    });
    child.exited.then(({ code, signal }) => reject(new Error(`${what} ended (${code ?? signal}) before it was ready`)));
  });
}

// Xvfb chooses a free display itself and tells us which (-displayfd).
// Servers starting at the same moment elsewhere on the machine can take the
// display it picked (the lock files are shared): then it tries again.
export async function startXvfb({ env, logDir, screen = '1600x1000x24' }) {
  for (let attempt = 1; ; attempt++) {
    const child = start('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
      env,
      logDir,
      name: attempt === 1 ? 'xvfb' : `xvfb-${attempt}`,
      fd3: true,
    });
    try {
      const number = await firstLineOnFd3(child, 'Xvfb');
      child.stdio[3].destroy();
      return { process: child, display: `:${number}` };
    } catch (error) {
      if (attempt >= 3) throw error;
    }
  }
}

export async function startOpenbox({ env, logDir }) {
  const child = start('openbox', ['--sm-disable'], { env, logDir, name: 'openbox' });
  // Openbox manages the screen once it has set the EWMH check window.
  await pollUntil(
    async () => {
      const root = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
      const id = /window id # (0x[0-9a-f]+)/i.exec(root.stdout)?.[1];
      if (!id) return false;
      const name = await run('xprop', ['-id', id, '_NET_WM_NAME'], { env });
      return /Openbox/.test(name.stdout);
    },
    { timeout: 20000, what: 'openbox to manage the screen' },
  );
  return { process: child };
}

export async function startSessionBus({ env, logDir }) {
  const child = start('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=3'], {
    env,
    logDir,
    name: 'dbus',
    fd3: true,
  });
  const address = await firstLineOnFd3(child, 'dbus-daemon');
  child.stdio[3].destroy();
  await check('dbus-send', ['--session', '--dest=org.freedesktop.DBus', '--print-reply', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: address },
  });
  return { process: child, address };
}
