// What the chat keeps for the user in the real program, typed and clicked as
// a user does: the composer's unsent text per chat past Settings and the
// meeting view, the answer a follow-up sent while the agent works would have
// hidden, and a stopped run summed up as stopped.
// Screenshots go to <build>/e2e-artifacts/chat_kept/.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { later, say, stepBodies, historyTexts } from './harness/agent.mjs';
import { realClick, screenshot, typeInto, useSignedInPages, valueOf } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const { By, Key } = webdriver;
const shot = (desktop, name) => screenshot(desktop, 'chat_kept', name);
const COMPOSER = '[data-testid="composer"] textarea';
const sidebarEntry = (label) => By.xpath(`//nav//div[@role="button"][.//span[normalize-space()="${label}"]]`);

const FIRST_ANSWER = [
  'Each Fibonacci number is the sum of the two before it, starting from 0 and 1:',
  '',
  '```python',
  'def fib(n):',
  '    return n if n < 2 else fib(n - 1) + fib(n - 2)',
  '```',
].join('\n');
const SECOND_ANSWER = 'With memoization each fib(k) is worked out once and looked up after that, so fib(n) takes n steps.';

// The thread as the user reads it: each message's kind and its text.
function thread() {
  // An answer's copy button is in its text while unseen.
  return [...document.querySelectorAll('[data-testid="thread"] [data-kind]')].map((m) => [m.dataset.kind, m.innerText.trim().replace(/\s*Copy$/, '')]);
}

// The agent card's header line.
function cardHeader() {
  return document.querySelector('[data-testid="thread"] [data-kind="agent"] button[aria-expanded]')?.innerText.trim() ?? null;
}

// The header once the run has ended.
function endedHeader() {
  const header = document.querySelector('[data-testid="thread"] [data-kind="agent"] button[aria-expanded]')?.innerText.trim() ?? null;
  return header && !header.startsWith('Working') ? header : null;
}

describe('what the chat keeps', { timeout: 300000 }, () => {
  let desktop, backend;
  const app = useSignedInPages();
  before(() => ({ desktop, backend } = app));
  const { script, main } = app;
  const waitFor = (fn, what, ...args) => pollUntil(() => main().exec(fn, ...args), { timeout: 30000, what });
  const composerHolds = async (text) => assert.equal(await valueOf(desktop, COMPOSER), text);
  const typeAndSend = (text) => typeInto(desktop, COMPOSER, `${text}${Key.ENTER}`);
  // A look at another view, opened and left with the user's clicks.
  const visit = async (open, shown, leave) => {
    await realClick(desktop, open);
    await waitFor((css) => !!document.querySelector(css), `${shown} shown`, shown);
    await realClick(desktop, leave);
    await waitFor(() => !!document.querySelector('[data-testid="composer"]'), 'the chat view again');
  };
  const visitSettings = () => visit('button[aria-label="Settings"]', 'nav[aria-label="Settings pages"]', 'button[title="Close settings (Esc)"]');

  it('the unsent text of a new chat comes back after Settings and the meeting view', async () => {
    await typeInto(desktop, COMPOSER, 'my draft in a new chat');
    await visitSettings();
    await composerHolds('my draft in a new chat');
    await visit(sidebarEntry('Nolari Navari'), '.meeting-view', 'button[title="Back to chat"]');
    await composerHolds('my draft in a new chat');
    await typeInto(desktop, COMPOSER, '', { clear: true });
  });

  it('a running chat keeps its own draft past Settings and another chat; Stop sums the run up as stopped', async () => {
    await script(later(say('never shown'), 60000));
    await typeAndSend('start a long task');
    await waitFor(cardHeader, 'the run working').then((h) => assert.match(h, /^Working/));
    await typeInto(desktop, COMPOSER, 'my draft in a running conversation');
    await visitSettings();
    await composerHolds('my draft in a running conversation');

    // Another chat has a box of its own; the running one gets its draft back.
    await realClick(desktop, sidebarEntry('New chat'));
    await waitFor(() => !document.querySelector('[data-testid="thread"]'), 'the new chat');
    await composerHolds('');
    await realClick(desktop, By.xpath('//section[@aria-label="In progress"]//div[@role="button"]'));
    await waitFor(cardHeader, 'the running chat again');
    await composerHolds('my draft in a running conversation');

    await typeInto(desktop, COMPOSER, '', { clear: true });
    await realClick(desktop, 'button[aria-label="Stop"]');
    const header = await waitFor(endedHeader, 'the run to end');
    assert.match(header, /^Stopped after \d+s$/);
    const shown = await main().exec(thread);
    assert.match(shown.at(-1)[1], /^⏹ Stopped at your request\./);
    assert.equal(await main().exec(() => document.querySelector('[data-testid="thread"] [data-kind="agent"] .text-success')), null, 'no success mark');
    await shot(desktop, 'stopped-run');
  });

  it('a follow-up sent while the agent works keeps the first answer, in the thread and the saved conversation', async () => {
    await realClick(desktop, sidebarEntry('New chat'));
    await waitFor(() => !document.querySelector('[data-testid="thread"]'), 'a new chat');
    const logs = async () => (await backend.requests()).filter((r) => r.path === '/api/agent/log').map((r) => JSON.parse(r.body));
    await script(
      // The first answer comes while the user types the follow-up.
      later(say(FIRST_ANSWER), 15000),
      say(SECOND_ANSWER),
      { method: 'POST', path: '/api/agent/log', status: 200, body: { conversationId: 'c-fib' }, times: 0 },
    );
    // A new script starts a new request log.
    const before = (await stepBodies(backend)).length;
    const logsBefore = (await logs()).length;
    await typeAndSend('explain how fibonacci numbers are computed');
    await pollUntil(async () => (await stepBodies(backend)).length > before, { what: 'the first step asked' });
    await waitFor(cardHeader, 'the run working');
    await typeAndSend('and mention memoization');

    await waitFor(() => [...document.querySelectorAll('[data-testid="thread"] [data-kind="assistant"]')].length === 2, 'both answers', 60000);
    const shown = await main().exec(thread);
    assert.deepEqual(shown.map(([kind]) => kind), ['user', 'agent', 'assistant', 'user', 'assistant']);
    assert.equal(shown[0][1], 'explain how fibonacci numbers are computed');
    assert.match(shown[2][1], /^Each Fibonacci number is the sum of the two before it/);
    assert.match(shown[2][1], /return n if n < 2 else fib\(n - 1\) \+ fib\(n - 2\)/);
    assert.equal(shown[3][1], 'and mention memoization');
    assert.equal(shown[4][1], SECOND_ANSWER);
    assert.match(await main().exec(cardHeader), /^Worked for \d+s$/);
    await shot(desktop, 'first-answer-kept');

    // The model was sent the first answer inside the update, as before.
    const steered = (await stepBodies(backend)).slice(before)[1];
    const update = historyTexts(steered).at(-1);
    assert.ok(
      update.startsWith('[USER UPDATE - sent just as you finished. Treat it as the next instruction and continue; your previous answer was:]\n' + FIRST_ANSWER),
      update,
    );
    assert.ok(update.endsWith('\n\n[UPDATE]\nand mention memoization'), update);
    // The saved conversation: the task and the first answer, then the follow-up and its answer.
    const saved = (await logs()).slice(logsBefore);
    assert.deepEqual(
      saved.map((l) => [l.task, l.result, l.conversationId]),
      [
        ['explain how fibonacci numbers are computed', FIRST_ANSWER, null],
        ['and mention memoization', SECOND_ANSWER, 'c-fib'],
      ],
    );
  });
});
