// One test's whole desktop: temporary XDG folders, an X server, openbox, a
// private session bus, WebKitWebDriver and the app it starts in automation
// mode. Everything started here is ended by stop(), by pid.
import { mkdtempSync, mkdirSync, rmSync, realpathSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import seleniumHttp from 'selenium-webdriver/http/index.js';
import { start, run, adopt, freePort, childrenOf, descendantsOf, exeOf, isAlive, stopPids } from './processes.mjs';
import { pollUntil } from './poll.mjs';
import { startXvfb, startOpenbox, startSessionBus } from './session_services.mjs';
import { X11 } from './x11.mjs';
import { windowSpec } from './window_table.mjs';

const { WebDriver, Capabilities } = webdriver;
const { Executor, HttpClient } = seleniumHttp;

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

// The e2e program of the build folder given by TROVIK_BUILD_DIR (default build/).
export function appBinary() {
  const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
  const binary = join(build, 'trovik-desktop-e2e');
  if (!existsSync(binary)) throw new Error(`no ${binary}: build first (make build)`);
  return realpathSync(binary);
}

function makeFolders() {
  const root = mkdtempSync(join(process.env.TROVIK_E2E_TMP || tmpdir(), 'trovik-e2e-'));
  const dirs = {
    root,
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    tmp: join(root, 'tmp'),
    home: join(root, 'home'),
    runtime: join(root, 'runtime'),
    logs: process.env.TROVIK_E2E_LOGS ? mkdtempSync(join(process.env.TROVIK_E2E_LOGS, 'desktop-')) : join(root, 'logs'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

function baseEnv(dirs) {
  return {
    PATH: process.env.PATH,
    HOME: dirs.home,
    LANG: 'C.UTF-8',
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    GDK_BACKEND: 'x11',
    // Only the bench sets it ("off"), to time the app without its checks.
    ...(process.env.TROVIK_AUTOMATION_CHECKS && { TROVIK_AUTOMATION_CHECKS: process.env.TROVIK_AUTOMATION_CHECKS }),
  };
}

// A page of one of the app's windows, reached through the WebDriver session.
class Page {
  constructor(desktop, label) {
    this.desktop = desktop;
    this.label = label;
  }

  // Runs `fn(...args)` in the page (it may be async) and returns its value;
  // a throw or rejection in the page becomes an Error here.
  async exec(fn, ...args) {
    const reply = await this.desktop.inWindow(this.label, (driver) => driver.executeAsyncScript(wrapScript(fn), ...args));
    if (reply && 'err' in reply) throw new Error(`in page ${this.label}: ${reply.err}`);
    return reply?.ok;
  }

  // The page's own call of a command: {ok: value} or {err: text}.
  invoke(command, args) {
    return this.exec(
      (cmd, a) =>
        window.__TROVIK__.core.invoke(cmd, a ?? undefined).then(
          (ok) => ({ ok: ok === undefined ? null : ok }),
          (err) => ({ err }),
        ),
      command,
      args ?? null,
    );
  }
}

function wrapScript(fn) {
  return `const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
Promise.resolve()
  .then(() => (${fn.toString()}).apply(null, args))
  .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: e instanceof Error ? e.message : String(e) }));`;
}

export class Desktop {
  constructor(dirs, env, services, binary) {
    this.dirs = dirs;
    this.env = env;
    this.services = services;
    this.binary = binary;
    this.x = new X11(env);
    this.queue = Promise.resolve();
  }

  // Starts WebKitWebDriver and a session whose browser is our binary.
  // `launcher` is a program the driver starts in place of the app (it runs
  // the app itself, e.g. to record how the app ended).
  async launchApp({ args = [], launcher } = {}) {
    this.appArgs = ['--automation', ...args];
    this.launcher = launcher;
    await this.startSession([]);
    this.appPid = await pollUntil(() => descendantsOf(this.driverProcess.pid).find((p) => exeOf(p) === this.binary), {
      what: 'the app process under WebKitWebDriver',
    });
    adopt(this.appPid);
    await this.waitForPages();
  }

  async startSession(driverArgs) {
    const port = await freePort();
    this.driverProcess = start('WebKitWebDriver', [`--port=${port}`, ...driverArgs], {
      env: this.env,
      logDir: this.dirs.logs,
      name: 'webdriver',
    });
    const url = `http://127.0.0.1:${port}`;
    await pollUntil(async () => (await fetch(`${url}/status`)).ok, { timeout: 15000, what: 'WebKitWebDriver to answer' });
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary: this.launcher ?? this.binary, args: this.appArgs },
    });
    this.driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await this.driver.getSession();
    await this.driver.manage().setTimeouts({ script: 30000 });
    this.current = undefined;
  }

  // WebKitWebDriver ends its session when the page it is on crashes. A new
  // driver attaches to the running app through the inspector address the first
  // one gave it; the app itself goes on.
  async reattachDriver() {
    const environ = readFileSync(`/proc/${this.appPid}/environ`, 'utf8').split('\0');
    const target = environ.find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
    if (!target) throw new Error('the app has no inspector address to attach to');
    const old = this.driverProcess;
    this.driver = undefined;
    await stopPids([old.pid].filter(isAlive));
    if (!isAlive(this.appPid)) throw new Error('the app ended with its first driver');
    await this.startSession([`--target=${target}`]);
    await this.waitForPages();
  }

  // Waits until every window's page has loaded with the framework's global object.
  async waitForPages({ timeout = 20000 } = {}) {
    this.handles = await pollUntil(
      async () => {
        const labels = new Map();
        for (const handle of await this.driver.getAllWindowHandles()) {
          await this.driver.switchTo().window(handle);
          this.current = undefined;
          const label = await this.driver.executeScript(
            'return document.readyState === "complete" && window.__TROVIK__ ? window.__TROVIK__.window.getCurrentWindow().label : null',
          );
          if (label) labels.set(label, handle);
        }
        return labels.size === 5 ? labels : false;
      },
      { timeout, what: 'the five pages to load' },
    );
  }

  // Every WebDriver window (the driver's own blank one too): handle, title, URL.
  async windows() {
    return this.serial(async () => {
      const list = [];
      for (const handle of await this.driver.getAllWindowHandles()) {
        await this.driver.switchTo().window(handle);
        list.push({ handle, title: await this.driver.getTitle(), url: await this.driver.getCurrentUrl() });
      }
      this.current = undefined;
      return list;
    });
  }

  page(label) {
    return new Page(this, label);
  }

  // The page of the window whose document title is `title`.
  async pageTitled(title) {
    const match = (await this.windows()).find((w) => w.title === title);
    const label = match && [...this.handles].find(([, handle]) => handle === match.handle)?.[0];
    if (!label) throw new Error(`no page titled ${JSON.stringify(title)}`);
    return this.page(label);
  }

  // WebDriver has one current window: calls are queued and switch as needed.
  serial(task) {
    const result = this.queue.then(task);
    this.queue = result.catch(() => {});
    return result;
  }

  inWindow(label, task) {
    return this.serial(async () => {
      const handle = this.handles.get(label);
      if (!handle) throw new Error(`no window labelled ${label}`);
      if (this.current !== handle) {
        await this.driver.switchTo().window(handle);
        this.current = handle;
      }
      return task(this.driver);
    });
  }

  // A PNG of a window's page. WebKit answers a screenshot once the view has
  // painted again, and a still page painted without compositing does not
  // paint again: a faint dot in a corner changes until the picture is taken.
  async screenshot(label) {
    const page = this.page(label);
    await page.exec(() => {
      const dot = document.createElement('div');
      dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.documentElement.appendChild(dot);
      let on = false;
      const timer = setInterval(() => (dot.style.background = (on = !on) ? 'rgba(0,0,0,0.004)' : 'transparent'), 40);
      window.__endScreenshotDot = () => (clearInterval(timer), dot.remove());
      return null;
    });
    try {
      return await this.inWindow(label, async (driver) => Buffer.from(await driver.takeScreenshot(), 'base64'));
    } finally {
      await page.exec(() => (window.__endScreenshotDot?.(), null)).catch(() => {});
    }
  }

  // The WM_CLASS instance of the app's windows.
  get instanceName() {
    return basename(this.binary);
  }

  // The X window of a label, found by its title as the window table gives it.
  async xWindow(label) {
    const { title } = windowSpec(label);
    return pollUntil(() => this.x.windowTitled(title, this.instanceName), { what: `the X window titled ${title}` });
  }

  // Waits until the window is (or is not) mapped and viewable; returns its
  // xwininfo. Unmapped also waits for the window manager to let the window go
  // (its WM_STATE no longer Normal): a window shown again before that can be
  // withdrawn by the late unmap.
  async waitMapped(label, mapped = true, { timeout = 15000 } = {}) {
    const id = await this.xWindow(label);
    const released = async () => !/window state: Normal/.test((await this.x.property(id, 'WM_STATE')) ?? '');
    return pollUntil(
      async () => {
        const info = await this.x.info(id);
        return info.mapped === mapped && (mapped || (await released())) && info;
      },
      { timeout, what: `window ${label} to be ${mapped ? 'mapped' : 'unmapped'}` },
    );
  }

  // Shows a window through its own page, as the app's modules do.
  async showWindow(label) {
    const shown = await this.page(label).invoke('plugin:window|show');
    if (!('ok' in shown)) throw new Error(`show ${label}: ${shown.err}`);
    return this.waitMapped(label, true);
  }

  webProcesses() {
    return descendantsOf(this.appPid).filter((p) => exeOf(p).endsWith('WebKitWebProcess'));
  }

  // Runs the program once more in this desktop, as a user's second launch would.
  runApp(args = ['--automation'], { env = this.env, timeout = 30000 } = {}) {
    return run(this.binary, args, { env, timeout });
  }

  async quitApp() {
    const tree = this.appPid ? [this.appPid, ...descendantsOf(this.appPid)] : [];
    await this.driver?.quit().catch(() => {});
    this.driver = undefined;
    // The driver ends the app with the session; whatever is left is ended here.
    await stopPids(tree.filter(isAlive));
    if (this.driverProcess) await stopPids([this.driverProcess.pid].filter(isAlive));
    this.driverProcess = undefined;
    this.appPid = undefined;
  }

  // Quits the app and starts it again with the same folders, bus and display.
  async restartApp(options) {
    await this.quitApp();
    await this.launchApp(options);
  }

  // Ends everything; fails when the app's GUI thread or its task threads
  // stalled meanwhile, or when blocking work ran on either.
  async stop() {
    await this.quitApp().catch(() => {});
    const { openbox, bus, xvfb } = this.services;
    for (const s of [openbox, bus, xvfb]) if (s?.process?.pid && isAlive(s.process.pid)) await stopPids([s.process.pid]);
    const lines = appLogLines(this.dirs.logs);
    if (this.appArgs && this.env.TROVIK_AUTOMATION_CHECKS !== 'off') stallWatch.launched += 1;
    if (lines.includes(kWatching)) stallWatch.watched += 1;
    if (!process.env.TROVIK_E2E_KEEP) rmSync(this.dirs.root, { recursive: true, force: true });
    const faults = faultLines(lines);
    if (faults.length) throw new Error(`the app's automation checks failed:\n${faults.join('\n')}`);
  }
}

// The app writes to the driver's log, which started it.
function appLogLines(logDir) {
  const log = join(logDir, 'webdriver.log');
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n') : [];
}

// What the app's automation checks print: one line for each GUI-thread
// stall, one for each stall of the task threads, one for each blocking call
// on the GUI thread or the task threads, and the stall watch's one line when
// it begins counting.
const kWatching = '[gui-stall] watching';
export function faultLines(lines) {
  return lines.filter(
    (line) => (line.startsWith('[gui-stall]') && line !== kWatching) || line.startsWith('[io-stall]') || line.startsWith('[blocking-call]'),
  );
}

// A file whose app never began its stall watch was never watched: its quiet
// log proves nothing. Counted over the file's desktops, judged as it exits.
const stallWatch = { launched: 0, watched: 0 };
process.on('exit', () => {
  if (stallWatch.launched === 0 || stallWatch.watched > 0) return;
  process.stderr.write(`the app was launched ${stallWatch.launched} time(s) and never printed "${kWatching}"\n`);
  process.exitCode = 1;
});

// Starts a fresh desktop with the app running. Use with `after(() => d.stop())`.
// `screen` is Xvfb's screen, e.g. '2560x1440x24'.
export async function startDesktop({ launch = true, args, screen } = {}) {
  const dirs = makeFolders();
  const env = baseEnv(dirs);
  const services = {};
  const binary = appBinary();
  const desktop = new Desktop(dirs, env, services, binary);
  try {
    services.xvfb = await startXvfb({ env, logDir: dirs.logs, screen });
    env.DISPLAY = services.xvfb.display;
    services.openbox = await startOpenbox({ env, logDir: dirs.logs });
    services.bus = await startSessionBus({ env, logDir: dirs.logs });
    env.DBUS_SESSION_BUS_ADDRESS = services.bus.address;
    if (launch) await desktop.launchApp({ args });
  } catch (e) {
    await desktop.stop();
    throw e;
  }
  return desktop;
}
