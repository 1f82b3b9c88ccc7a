// Reading and driving the meeting pages (main window's meeting view, the
// copilot bar) through their DOM, and keeping screenshots of them.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pollUntil, sleep } from './poll.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const artifacts = join(process.env.TROVIK_E2E_ARTIFACTS ? resolve(process.env.TROVIK_E2E_ARTIFACTS) : join(build, 'e2e-artifacts'), 'meeting_ui');

// Clicks the first button whose text, title or accessible name is `name`.
export const clickButton = (page, name) =>
  page.exec((n) => {
    const buttons = [...document.querySelectorAll('button, [role=button]')];
    const b = buttons.find((x) => x.textContent.trim() === n || x.getAttribute('title') === n || x.getAttribute('aria-label') === n);
    if (!b) throw new Error(`no button ${n}`);
    if (b.disabled) throw new Error(`button ${n} is disabled`);
    b.click();
    return null;
  }, name);

// What the meeting view shows.
export const meetingView = (page) =>
  page.exec(() => ({
    shown: !!document.querySelector('.meeting-view'),
    clock: document.querySelector('.meeting-clock')?.textContent ?? null,
    banner: document.querySelector('.meeting-banner')?.textContent ?? null,
    startScreen: !!document.querySelector('.meeting-start'),
    interrupted: document.querySelector('.meeting-interrupted')?.textContent ?? null,
    calls: [...document.querySelectorAll('.meeting-call')].map((r) => r.textContent),
    segments: [...document.querySelectorAll('.segment')].map((s) => ({
      speaker: s.dataset.speaker ?? 'note',
      head: s.querySelector('.segment-head')?.textContent ?? '',
      text: s.querySelector('.segment-text')?.textContent ?? s.textContent,
      question: !!s.querySelector('.question-badge'),
      answerThis: [...s.querySelectorAll('button')].some((b) => b.textContent === 'Answer this'),
    })),
    partials: [...document.querySelectorAll('.partial')].map((p) => ({ speaker: p.dataset.speaker, text: p.querySelector('.partial-text').textContent })),
    meters: [...document.querySelectorAll('.level-meter')].map((m) => [...m.querySelectorAll('span > span')].map((b) => parseFloat(b.style.height))),
    cards: [...document.querySelectorAll('.answer-card')].map((c) => ({
      label: c.querySelector('.answer-label')?.textContent ?? '',
      context: c.querySelector('.answer-context')?.textContent ?? null,
      pending: c.dataset.pending === 'true',
      sayThis: !!c.querySelector('.say-this'),
      body: c.querySelector('.answer-body')?.textContent ?? '',
    })),
  }));

// Types into the meeting view's composer after choosing its target tab.
export const composeEntry = (page, target, text) =>
  page.exec(
    (t, value) => {
      const tab = [...document.querySelectorAll('.meeting-composer button')].find((b) => b.textContent === t);
      tab.click();
      const area = document.querySelector('.meeting-composer textarea');
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      set.call(area, value);
      area.dispatchEvent(new Event('input', { bubbles: true }));
      return new Promise((r) => setTimeout(r, 50)).then(() => {
        area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        return null;
      });
    },
    target,
    text,
  );

export async function screenshot(desktop, label, name) {
  mkdirSync(artifacts, { recursive: true });
  await sleep(400);
  writeFileSync(join(artifacts, `${name}.png`), await desktop.screenshot(label));
}

const USER = { id: 'u-meet', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };

// A stored sign-in, as a user who signed in earlier has; the backend then
// needs `storedSignInReplies()` before its other replies.
export function storeSignIn(desktop) {
  mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
  writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 's-1', user: USER }));
}
export const storedSignInReplies = () => [{ method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 }];

// Waits until the main window shows the signed-in shell.
export const signedInShell = (desktop) =>
  pollUntil(() => desktop.page('main').exec(() => [...document.querySelectorAll('button, [role=button]')].some((b) => b.textContent.trim() === 'Nolari Navari')), {
    timeout: 30000,
    what: 'the signed-in main window',
  });
