// What the welcome page and the General page tell the user about this
// desktop, in the real app: a settings file that could not be read and was
// kept aside is named where the user lands, and the text about running in
// the background says what this desktop shows, with a tray host and without.
// Screenshots go to <build>/e2e-artifacts/general_page/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { fallbackReplies, signIn, signInReplies } from './harness/agent.mjs';
import { reloadSignedIn, screenshot, showSettingsPage } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';
import { startTrayHost } from './harness/tray.mjs';

const BROKEN = '{"session_token": "s-old", "user": ';

// ---- in the page -----------------------------------------------------------

function keptAsideLine() {
  return document.querySelector('[data-testid="settings-kept-aside"]')?.textContent ?? null;
}

function backgroundTexts() {
  const section = [...document.querySelectorAll('section')].find((s) => s.querySelector('h2')?.textContent === 'Zuvavez');
  if (!section) return null;
  const row = [...section.querySelectorAll('label')].find((l) => l.textContent.startsWith('Start in the background'));
  return { about: section.querySelector('p')?.textContent ?? null, start: row?.querySelector('.text-muted')?.textContent ?? null };
}

describe('what the welcome and General pages say about this desktop', { timeout: 300000 }, () => {
  let desktop, backend, trayHost;
  const main = () => desktop.page('main');
  const shot = (name) => screenshot(desktop, 'general_page', name);
  const kept = () => join(desktop.dirs.config, 'trovik', 'config.json.invalid');

  before(async () => {
    desktop = await startDesktop({ launch: false });
    mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
    writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), BROKEN);
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
  });
  after(async () => {
    await trayHost?.stop();
    await desktop?.stop();
    await backend?.stop();
  });

  const wantLine = () => `The settings file could not be read, so it was kept as ${kept()} and Nolari Zuvavez started with new settings.`;

  it('a config.json that could not be read is named on the welcome page, kept aside with its text', async () => {
    const line = await pollUntil(() => main().exec(keptAsideLine), { what: 'the kept-aside line on the welcome page' });
    assert.equal(line, wantLine());
    assert.ok(await main().exec(() => document.body.innerText.includes('Welcome to Nolari Zuvavez')), 'signed out');
    assert.equal(readFileSync(kept(), 'utf8'), BROKEN);
    await shot('welcome-kept-aside');
  });

  it('after a sign-in the account section says it too', async () => {
    await signIn(desktop);
    await reloadSignedIn(desktop);
    await showSettingsPage(desktop, 'General');
    assert.equal(await pollUntil(() => main().exec(keptAsideLine), { what: 'the kept-aside line on the General page' }), wantLine());
  });

  it('without a tray host the General page says the app starts with no window, and how to bring it back', async () => {
    const texts = await pollUntil(() => main().exec(backgroundTexts), { what: 'the Zuvavez section' });
    assert.deepEqual(texts, {
      about: 'This desktop shows no tray icon: closing the window minimizes Nolari Zuvavez to the taskbar, and it keeps running.',
      start: 'Start with no window. With no tray icon on this desktop, start Nolari Zuvavez again to open this window.',
    });
    await shot('general-no-tray');
  });

  it('with a tray host it names the tray icon', async () => {
    trayHost = await startTrayHost(desktop);
    const texts = await pollUntil(
      async () => {
        const t = await main().exec(backgroundTexts);
        return t && !t.about.startsWith('This desktop shows no tray icon') && t;
      },
      { what: 'the text for a desktop with a tray' },
    );
    assert.deepEqual(texts, {
      about: "Nolari Zuvavez keeps running when its window is closed: its icon stays in your desktop panel's tray.",
      start: 'Launch straight to the tray icon instead of opening this window.',
    });
    await shot('general-tray');
  });
});
