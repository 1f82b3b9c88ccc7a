// Starting the app or the bare program afresh under WebKitWebDriver, each
// with a signed-in profile of its own, for the page benches.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, descendantsOf, exeOf, isAlive, stopPids, pollUntil } from './proc.mjs';
import { WebDriverSession } from './webdriver.mjs';

// The bench times what the user's build does: the app's automation checks
// (the GUI-thread stall watch, the blocking-call check) are off in every
// launch unless TROVIK_AUTOMATION_CHECKS=on asks for them, to see their cost.
// The tests never set it, so their runs keep the checks.
process.env.TROVIK_AUTOMATION_CHECKS ??= 'off';

export const BENCH_USER = { id: 'u-bench', email: 'bench@example.com', name: 'Bench', picture: null, plan: 'pro' };

export const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = (s.length - 1) / 2;
  return (s[Math.floor(m)] + s[Math.ceil(m)]) / 2;
};

export function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  const pos = (s.length - 1) * q;
  return s[Math.floor(pos)] + (s[Math.ceil(pos)] - s[Math.floor(pos)]) * (pos - Math.floor(pos));
}

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

// A program's own XDG folders under root/name, and the environment naming them.
export function freshProfile(root, runtimeDir, name) {
  const base = join(root, name);
  const dirs = { config: join(base, 'config'), data: join(base, 'data'), cache: join(base, 'cache'), home: join(base, 'home'), tmp: join(base, 'tmp') };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    LANG: 'C.UTF-8',
    DISPLAY: process.env.DISPLAY,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    TMPDIR: dirs.tmp,
    GDK_BACKEND: 'x11',
    TROVIK_AUTOMATION_CHECKS: process.env.TROVIK_AUTOMATION_CHECKS,
  };
  return { base, dirs, env };
}

// `root` holds the profiles, `logDir` the programs' logs.
export function launcher(root, logDir) {
  const runtimeDir = join(root, 'runtime');
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  let profiles = 0;

  // `prepare(dirs)` may seed the profile's files.
  function profile(name, prepare = () => {}) {
    const { dirs, env } = freshProfile(root, runtimeDir, `${name}-${profiles++}`);
    // Signed in already, as a returning user is.
    mkdirSync(join(dirs.config, 'trovik'));
    writeFileSync(join(dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-bench', user: BENCH_USER }));
    prepare(dirs);
    return env;
  }

  // Starts a program under WebKitWebDriver and switches to its main page once
  // `ready` (a script returning true) holds there.
  async function launch(binary, args, ready, what = 'its page', env = profile('run')) {
    const port = await freePort();
    const driver = start('WebKitWebDriver', [`--port=${port}`], { env, logDir, name: 'webdriver' });
    const url = `http://127.0.0.1:${port}`;
    await pollUntil(async () => (await fetch(`${url}/status`)).ok, { what: 'WebKitWebDriver' });
    const session = await WebDriverSession.create(url, { 'webkitgtk:browserOptions': { binary, args: [...args, '--automation'] } });
    const stop = async () => {
      const tree = descendantsOf(driver.pid);
      await session.quit();
      await stopPids([...tree, driver.pid].filter(isAlive));
    };
    try {
      await pollUntil(
        async () => {
          for (const h of await session.handles()) {
            await session.switchTo(h);
            if (await session.exec(ready)) return true;
          }
          return false;
        },
        { timeout: 30000, interval: 50, what: `${binary} to show ${what}` },
      );
    } catch (e) {
      await stop();
      throw e;
    }
    // The program itself, under the driver (by its name as the kernel keeps it, 15 characters).
    const appPid = () => descendantsOf(driver.pid).find((p) => exeOf(p) === basename(binary).slice(0, 15));
    return { session, stop, env, appPid };
  }

  return { profile, launch };
}

// Runs in the page: resolves once no task has held it for over 25 ms during
// a whole second, so a clock started after it measures the path under test
// and not the tail of the program's start-up, on either program (at most 15 s).
export const SETTLED = `
const done = arguments[arguments.length - 1];
const started = performance.now();
let quietSince = started;
const probe = () => {
  const at = performance.now();
  setTimeout(() => {
    const now = performance.now();
    if (now - at > 25) quietSince = now;
    if (now - quietSince >= 1000 || now - started > 15000) done(now - started);
    else probe();
  }, 0);
};
probe();`;

// Runs in the main window: opens its settings view, where nothing moves (the
// home page's animated bots cost more than some paths under test, and vary by
// a good part of it); true once it shows.
export const SETTINGS_SHOWN = `
const open = document.querySelector('button[aria-label="Settings"]');
if (open && open.getAttribute('aria-pressed') !== 'true') open.click();
return open?.getAttribute('aria-pressed') === 'true';`;

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// Builds a bare page folder (holding index.html) into `out` with the chat
// bench's Vite settings: the interface's own packages and style sheet.
export function buildBarePage(pageRoot, out, extraEnv = {}) {
  execFileSync(join(repo, 'frontend/node_modules/.bin/vite'), ['build', '--config', join(repo, 'bench/chat_render/vite.config.mjs')], {
    cwd: join(repo, 'frontend'),
    env: { ...process.env, TROVIK_BENCH_BARE_ROOT: pageRoot, TROVIK_BENCH_BARE_OUT: out, ...extraEnv },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

// Serves `value` as JSON to any page on loopback.
export function serveJson(value) {
  const body = JSON.stringify(value);
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(body);
  });
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res(server)));
}
