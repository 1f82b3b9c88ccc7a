// Driving the main window's pages as the user does: buttons by name, the
// settings pages and sidebar entries, typing with real keys, screenshots.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before } from 'node:test';
import webdriver from 'selenium-webdriver';
import { fallbackReplies, signInReplies, useSignedInApp } from './agent.mjs';
import { clickAndType, clickElement, onElement } from './elements.mjs';
import { pollUntil, sleep } from './poll.mjs';

const { Key } = webdriver;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const artifactRoot = process.env.TROVIK_E2E_ARTIFACTS ? resolve(process.env.TROVIK_E2E_ARTIFACTS) : join(build, 'e2e-artifacts');

// A screenshot of a window into <build>/e2e-artifacts/<folder>/<name>.png.
export async function screenshot(desktop, folder, name, label = 'main') {
  const dir = join(artifactRoot, folder);
  mkdirSync(dir, { recursive: true });
  // A capture trails the page's last paint a little.
  await sleep(500);
  writeFileSync(join(dir, `${name}.png`), await desktop.screenshot(label));
}

// ---- run inside the page ---------------------------------------------------

export const hasText = (text) => document.body.innerText.includes(text);

export function clickButton(name) {
  const named = (b) => [b.getAttribute('aria-label'), b.title, b.textContent.trim()].includes(name);
  const button = [...document.querySelectorAll('button')].find(named);
  if (!button) throw new Error(`no button named ${name}`);
  button.click();
  return true;
}

export function openSettingsPage(label) {
  window.dispatchEvent(new Event('nolari-open-settings'));
  const nav = document.querySelector('nav[aria-label="Settings pages"]');
  if (!nav) return false;
  const button = [...nav.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  button.click();
  return document.querySelector('h1')?.textContent === label && button.getAttribute('aria-current') === 'page';
}

export function openAgentsView() {
  [...document.querySelectorAll('[role="button"]')].find((e) => e.textContent.trim() === 'Agents').click();
  return true;
}

// Both agents' bots have drawn something.
export function figuresDrawn() {
  return ['nolari', 'tessor'].every((kind) => {
    const canvas = document.querySelector(`[data-testid="figure-${kind}"] canvas`);
    if (!canvas?.width) return false;
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return data.some((v, i) => i % 4 === 3 && v > 0);
  });
}

// ---- from the test ---------------------------------------------------------

export const waitText = (desktop, text, { timeout = 20000 } = {}) =>
  pollUntil(() => desktop.page('main').exec(hasText, text), { timeout, what: `the text ${JSON.stringify(text)}` });

export const showSettingsPage = (desktop, label) =>
  pollUntil(() => desktop.page('main').exec(openSettingsPage, label), { timeout: 20000, what: `the settings page ${label}` });

export const click = (desktop, name) => desktop.page('main').exec(clickButton, name);

// Reloads the main page and waits for its signed-in view: the page learns of
// a sign-in when it loads. The old page is marked, so that its own view is
// never taken for the new one's.
export async function reloadSignedIn(desktop) {
  await desktop.page('main').exec(() => {
    window.__beforeReload = true;
    setTimeout(() => location.reload(), 50);
    return null;
  });
  await pollUntil(() => desktop.page('main').exec(() => !window.__beforeReload && !!document.querySelector('button[title^="Hide sidebar"]')), {
    timeout: 30000,
    what: 'the signed-in main view',
  });
}

// A signed-in app whose pages a describe block drives: `desktop` and
// `backend` once its hooks have run, the path of a stored file, the model
// script (before the sign-in and fallback replies), and a command's answer.
// `prepare(desktop)` runs before the app starts.
export function useSignedInPages(prepare) {
  const app = {};
  useSignedInApp((desktop, backend) => Object.assign(app, { desktop, backend }), prepare);
  before(() => reloadSignedIn(app.desktop));
  app.store = (name) => join(app.desktop.dirs.config, 'trovik', name);
  app.script = (...entries) => app.backend.script([...entries, ...signInReplies(), ...fallbackReplies()]);
  app.main = () => app.desktop.page('main');
  app.invoke = async (cmd, args = {}) => {
    const r = await app.main().invoke(cmd, args);
    if (!('ok' in r)) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
    return r.ok;
  };
  return app;
}

// A real pointer click on the element the CSS selector (or a selenium `By`)
// finds: what a page allows only on a user's gesture (the clipboard) needs one.
// Found and clicked as one step, again while the page has not drawn it yet or
// draws it anew in between.
export const realClick = (desktop, locator, label = 'main') =>
  desktop.inWindow(label, (driver) => clickElement(driver, locator, { timeout: 30000 }));

// Real key presses into the element the CSS selector finds (after a click
// into it); `clear` empties it first, with Ctrl+A and Backspace as a user would.
export function typeInto(desktop, css, text, { clear = false } = {}) {
  return desktop.inWindow('main', async (driver) => {
    await clickAndType(driver, css, ...(clear ? [Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE] : []));
    if (text !== '') await onElement(driver, css, (field) => field.sendKeys(text));
  });
}

export const valueOf = (desktop, css) => desktop.page('main').exec((s) => document.querySelector(s)?.value ?? null, css);
