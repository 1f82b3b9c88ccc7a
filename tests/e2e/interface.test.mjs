// The main window's interface in the real program against the fakes: the
// welcome screen, sign-in by pasted token, the settings pages and what they
// change, the look kept across a restart, sign-out, and the self-update from
// the toast. Screenshots of each screen go to <build>/e2e-artifacts/interface/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import { startBackend } from './harness/fake_backend.mjs';
import { installFakeBrowser } from './harness/fake_browser.mjs';
import { findItem, itemProperties, clickLabel } from './harness/tray.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { clickElement, typeKeysInto } from './harness/elements.mjs';
import { clickButton, hasText, openSettingsPage, screenshot as screenshotInto } from './harness/pages.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { exeOf, isAlive, stopPids } from './harness/processes.mjs';
import { startReleaseFeed } from '../fakes/release_feed.mjs';

const { By } = webdriver;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const fakes = join(repo, 'tests/fakes');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');

// The e2e build's endpoints.
const FEED_PORT = 47901;
const PACKAGE_PORT = 47911;

const USER = { id: 'u-e2e', email: 'ada@example.com', name: 'Ada Lovelace', picture: null, plan: 'pro' };
const TOKEN = 'ya29.e2e-token/with=chars';

function startAccountBackend(desktop) {
  const account = { success: true, sessionToken: 'session-e2e', user: USER };
  return startBackend(desktop, [
    { method: 'POST', path: '/api/auth/google', status: 200, body: account, times: 0 },
    { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
    { method: 'POST', path: '/api/auth/signout', status: 200, body: { success: true }, times: 0 },
    { path: '/api/*', status: 200, body: {}, times: 0 },
  ]);
}

const screenshot = (desktop, label, name) => screenshotInto(desktop, 'interface', name, label);

// ---- the page, as the user sees it ---------------------------------------

function switchState(name) {
  const s = document.querySelector(`button[role="switch"][aria-label="${name}"]`);
  return s ? { on: s.getAttribute('aria-checked') === 'true', disabled: s.disabled } : null;
}

function clickSwitch(name) {
  document.querySelector(`button[role="switch"][aria-label="${name}"]`).click();
  return true;
}

function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(join(dir, e.name)) : [join(dir, e.name)],
  );
}

// ---- the tests -------------------------------------------------------------

describe('the main window against the fake backend', { timeout: 480000 }, () => {
  let desktop;
  let backend;
  const main = () => desktop.page('main');
  const prefsFile = () => join(desktop.dirs.config, 'trovik', 'window_prefs.json');
  const prefs = () => (existsSync(prefsFile()) ? JSON.parse(readFileSync(prefsFile(), 'utf8')) : {});
  const waitText = (text, what = text) => pollUntil(() => main().exec(hasText, text), { timeout: 20000, what });
  const signedIn = () =>
    pollUntil(() => main().exec(() => !!document.querySelector('button[title^="Hide sidebar"]')), {
      timeout: 30000,
      what: 'the main view',
    });

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startAccountBackend(desktop);
    // The desktop's browser is the fake Google page, which refuses the sign-in.
    installFakeBrowser(desktop, ['--error', 'access_denied']);
    await desktop.launchApp();
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('shows the welcome screen at first start', async () => {
    await waitText('Continue with Google', 'the sign-in buttons');
    assert.ok(await main().exec(hasText, 'Welcome to Nolari Zuvavez'));
    assert.ok(await main().exec(hasText, 'Ask Nolari at your cursor'));
    await screenshot(desktop, 'main', 'welcome');
  });

  it('a refused Google sign-in shows the token field; a pasted redirect URL signs in', async () => {
    await main().exec(clickButton, 'Continue with Google');
    const field = 'input[placeholder="Access token or redirect URL…"]';
    await pollUntil(() => main().exec((s) => !!document.querySelector(s), field), { timeout: 30000, what: 'the token field' });
    await desktop.inWindow('main', async (driver) => {
      await typeKeysInto(driver, field, `http://127.0.0.1:8917/#access_token=${encodeURIComponent(TOKEN)}&token_type=Bearer&expires_in=3599`);
      await clickElement(driver, By.xpath('//button[normalize-space()="Sign In"]'));
    });
    await signedIn();
    const exchange = (await backend.requests()).find((r) => r.method === 'POST' && r.target === '/api/auth/google');
    assert.ok(exchange, 'the token went to the backend');
    assert.equal(JSON.parse(exchange.body).accessToken, TOKEN);
    assert.equal(await main().exec(() => document.querySelector('[data-testid="view-title"]')), null, 'no title in the chat view');
    await screenshot(desktop, 'main', 'main-frame');
  });

  const PAGES = [
    ['general', 'General'],
    ['appearance', 'Appearance'],
    ['shortcuts', 'Keyboard shortcuts'],
    ['models', 'My AI model'],
    ['agent', 'Agent & safety'],
    ['memory', 'Memory'],
    ['skills', 'Skills'],
    ['mcp', 'Tools & MCP'],
    ['browser', 'Browser link'],
    ['api', 'Agent API'],
    ['about', 'About & updates'],
  ];

  it('opens each settings page from the list', async () => {
    for (const [id, label] of PAGES) {
      await pollUntil(() => main().exec(openSettingsPage, label), { what: `the ${label} page` });
      if (id === 'general')
        await pollUntil(async () => (await main().exec(switchState, 'Show in taskbar'))?.disabled === false, {
          what: 'the preferences on the General page',
        });
      await sleep(500);
      await screenshot(desktop, 'main', `settings-${id}`);
      assert.equal(await main().exec(() => localStorage.getItem('trovik-settings-page')), id);
    }
  });

  it('the General switches save window_prefs.json; "Hide from screen share" goes through stealth_set', async () => {
    await pollUntil(() => main().exec(openSettingsPage, 'General'), { what: 'the General page' });
    await pollUntil(async () => (await main().exec(switchState, 'Start in the background'))?.disabled === false, {
      what: 'the preferences to load',
    });
    assert.deepEqual(await main().exec(switchState, 'Start in the background'), { on: false, disabled: false });
    await main().exec(clickSwitch, 'Start in the background');
    await pollUntil(() => prefs().start_in_background === true, { what: 'start_in_background in the file' });
    assert.equal((await main().exec(switchState, 'Start in the background')).on, true);

    await main().exec(clickSwitch, 'Hide from screen share');
    await pollUntil(() => prefs().hide_from_screen_share === false, { what: 'hide_from_screen_share false in the file' });
    assert.equal(await main().invoke('stealth_get').then((r) => r.ok), false);
    await pollUntil(async () => (await main().exec(switchState, 'Hide from screen share')).on === false, {
      what: 'the switch to show off',
    });

    await main().exec(clickSwitch, 'Start in the background');
    await main().exec(clickSwitch, 'Hide from screen share');
    await pollUntil(() => prefs().start_in_background === false && prefs().hide_from_screen_share === true, {
      what: 'both back in the file',
    });
  });

  it('a change made from the tray shows on the page at once', async () => {
    const item = await pollUntil(() => findItem(desktop), { what: 'the tray icon on the bus' });
    const { menu } = await itemProperties(desktop, item);
    assert.equal((await main().exec(switchState, 'Show in taskbar')).on, true);
    await clickLabel(desktop, item, menu, 'Show in Taskbar');
    await pollUntil(async () => (await main().exec(switchState, 'Show in taskbar')).on === false, {
      what: 'the page to follow the tray',
    });
    assert.equal(prefs().hide_from_taskbar, true);
    await clickLabel(desktop, item, menu, 'Show in Taskbar');
    await pollUntil(async () => (await main().exec(switchState, 'Show in taskbar')).on === true, { what: 'and back' });
  });

  it('the Keyboard shortcuts page lists what shortcuts_list returns', async () => {
    const { ok: list } = await main().invoke('shortcuts_list');
    assert.ok(Array.isArray(list) && list.length === 7, JSON.stringify(list));
    await pollUntil(() => main().exec(openSettingsPage, 'Keyboard shortcuts'), { what: 'the shortcuts page' });
    const rows = await pollUntil(
      () =>
        main().exec(() => {
          const rows = [...document.querySelectorAll('[data-shortcut]')].map((r) => ({
            id: r.getAttribute('data-shortcut'),
            text: r.innerText,
          }));
          // The native labels have arrived once the first row is no longer its id.
          return rows.length && rows[0].text.split('\n')[0] !== rows[0].id ? rows : null;
        }),
      { what: 'the native list on the page' },
    );
    assert.deepEqual(rows.map((r) => r.id), list.map((s) => s.id));
    for (const [i, s] of list.entries()) {
      assert.ok(rows[i].text.includes(s.label), `${s.id}: ${rows[i].text}`);
      assert.equal(rows[i].text.includes('Another app already uses this combination'), !s.available, s.id);
    }
  });

  it('the About page shows the version 0.2.26', async () => {
    await pollUntil(() => main().exec(openSettingsPage, 'About & updates'), { what: 'the About page' });
    await waitText('Version 0.2.26');
  });

  it('the theme and the window look survive a restart', async () => {
    await pollUntil(() => main().exec(openSettingsPage, 'Appearance'), { what: 'the Appearance page' });
    await main().exec(() => {
      const radio = (group, name) =>
        [...document.querySelector(`[role="radiogroup"][aria-label="${group}"]`).querySelectorAll('[role="radio"]')].find(
          (r) => r.textContent.trim() === name || r.getAttribute('aria-label') === name,
        );
      radio('Theme', 'Light').click();
      radio('Accent colour', 'Violet').click();
      radio('Window style', 'Glass').click();
      return true;
    });
    const look = () =>
      main().exec(() => ({
        theme: document.documentElement.getAttribute('data-theme'),
        accent: document.documentElement.getAttribute('data-accent'),
        glass: document.documentElement.hasAttribute('data-win-glass'),
        alpha: document.documentElement.style.getPropertyValue('--win-a'),
      }));
    const want = { theme: 'light', accent: 'violet', glass: true, alpha: '0.84' };
    assert.deepEqual(await look(), want);
    await screenshot(desktop, 'main', 'appearance-light-violet-glass');
    // WebKit writes local storage to disk on its own time; the restart waits for it.
    const stored = await main().exec(() => localStorage.getItem('trovik-window-look'));
    await pollUntil(() => filesUnder(join(desktop.dirs.data, 'trovik', 'webview')).some((f) => readFileSync(f).includes(Buffer.from(stored, 'utf16le'))), {
      what: 'the window look in the data store',
    });
    await desktop.restartApp();
    await signedIn();
    assert.deepEqual(await look(), want);
    await screenshot(desktop, 'main', 'main-frame-after-restart');
  });

  it('Settings → Sign out leads to the sign-in screen, also at the next start', async () => {
    await pollUntil(() => main().exec(openSettingsPage, 'General'), { what: 'the General page' });
    await main().exec(clickButton, 'Sign out');
    await waitText('Continue with Google', 'the sign-in screen after signing out');
    assert.ok((await backend.requests()).some((r) => r.method === 'POST' && r.target === '/api/auth/signout'));
    await desktop.restartApp();
    await waitText('Continue with Google', 'the sign-in screen at the next start');
    assert.equal(await main().exec(() => !!document.querySelector('button[title^="Hide sidebar"]')), false);
  });
});

describe('self-update from the toast', { timeout: 300000 }, () => {
  let desktop;
  let feed;
  let packages;
  let appImage;
  let pkg;
  const main = () => desktop.page('main');

  // Serves the package slowly enough for the progress to show.
  function startPackageServer(file) {
    const bytes = readFileSync(file);
    const server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      const step = Math.ceil(bytes.length / 60);
      let at = 0;
      const timer = setInterval(() => {
        if (at >= bytes.length) {
          clearInterval(timer);
          res.end();
          return;
        }
        res.write(bytes.subarray(at, at + step));
        at += step;
      }, 100);
      req.on('close', () => clearInterval(timer));
    });
    return new Promise((done) => server.listen(PACKAGE_PORT, '127.0.0.1', () => done({ close: () => server.close() })));
  }

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const feedDir = join(desktop.dirs.root, 'feed');
    mkdirSync(join(feedDir, 'api/zuvavez'), { recursive: true });
    // The new version is a runnable program, so the restart has something to start.
    pkg = join(desktop.dirs.root, 'Nolari_Zuvavez_0.2.27.AppImage');
    copyFileSync(desktop.binary, pkg);
    const signature = execFileSync(
      join(build, 'tests/fakes/minisign-sign'),
      ['--key', join(fakes, 'update_key.pem'), '--key-id', join(fakes, 'update_key.id'), '--base64', pkg],
      { encoding: 'utf8' },
    ).trim();
    writeFileSync(
      join(feedDir, 'api/zuvavez/latest.json'),
      JSON.stringify({
        version: '0.2.27',
        notes: 'Faster answers.',
        pub_date: '2026-01-31T12:00:00Z',
        platforms: { 'linux-x86_64': { url: `http://127.0.0.1:${PACKAGE_PORT}/Nolari_Zuvavez_0.2.27.AppImage`, signature } },
      }),
    );
    feed = await startReleaseFeed({ dir: feedDir, port: FEED_PORT });
    packages = await startPackageServer(pkg);
    appImage = join(desktop.dirs.home, 'Applications', 'Nolari_Zuvavez.AppImage');
    mkdirSync(dirname(appImage), { recursive: true });
    writeFileSync(appImage, '#!/bin/sh\necho the installed program, version 0.2.26\n');
    chmodSync(appImage, 0o755);
    desktop.env.APPIMAGE = appImage;
    await desktop.launchApp();
  });
  after(async () => {
    await packages?.close();
    await feed?.close();
    await desktop?.stop();
  });

  it('offers the feed\'s update, downloads it with progress, installs it and restarts', async () => {
    await pollUntil(() => main().exec(hasText, 'Nolari Zuvavez v0.2.27 is available'), { timeout: 30000, what: 'the toast' });
    await screenshot(desktop, 'main', 'update-toast');
    const old = desktop.appPid;
    await main().exec(clickButton, 'Update & restart');
    const seen = new Set();
    await pollUntil(
      async () => {
        const text = await main()
          .exec(() => document.querySelector('[role="status"]')?.innerText ?? '')
          .catch(() => '');
        const m = /Downloading… (\d+)%/.exec(text);
        if (m) seen.add(Number(m[1]));
        if (seen.size === 1) await screenshot(desktop, 'main', 'update-progress').catch(() => {});
        return [...seen].some((p) => p > 0 && p < 100) && seen.size >= 2;
      },
      { timeout: 60000, interval: 150, what: 'the download progress' },
    );
    await pollUntil(() => !isAlive(old), { timeout: 60000, what: 'the old process to end' });
    const successor = await pollUntil(
      () =>
        readdirSync('/proc')
          .filter((p) => /^\d+$/.test(p) && Number(p) !== old)
          .map(Number)
          .find((p) => exeOf(p) === realpathSync(appImage) && isAlive(p)),
      { timeout: 20000, what: 'the installed program to run' },
    );
    try {
      assert.ok(readFileSync(appImage).equals(readFileSync(pkg)), 'the AppImage holds the signed package');
      await sleep(3000);
      assert.ok(isAlive(successor), 'the restarted program keeps running');
    } finally {
      await stopPids([successor]);
    }
  });
});
