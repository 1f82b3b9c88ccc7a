// Agent runs through the app's IPC with a scripted model on the fake backend:
// each model step is one POST /api/agent/step answered from the script.
import { before, after } from 'node:test';
import { startDesktop } from './desktop.mjs';
import { startBackend } from './fake_backend.mjs';
import { pollUntil } from './poll.mjs';

const STEP = '/api/agent/step';
const USER = { id: 'u-1', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };

// A model reply with text.
export const say = (text, extra = {}) => ({ method: 'POST', path: STEP, status: 200, body: { parts: [{ text }] }, ...extra });

// A model reply calling tools: call(['remember', {text: 'x'}], ['recall', {}]).
export const call = (...calls) => ({
  method: 'POST',
  path: STEP,
  status: 200,
  body: { parts: calls.map(([name, args]) => ({ functionCall: { name, args: args ?? {} } })) },
});

// A failing model step.
export const stepFails = (status, body = { error: 'failed' }, extra = {}) => ({ method: 'POST', path: STEP, status, body, ...extra });

// Script entries that sign in and answer every other request with 200 {};
// put a test's own entries before these.
export const signInReplies = () => [
  { method: 'POST', path: '/api/auth/google', status: 200, body: { success: true, sessionToken: 's-1', user: USER }, times: 0 },
];
export const fallbackReplies = () => [{ path: '/api/*', status: 200, body: {}, times: 0 }];

export async function signIn(desktop) {
  const reply = await desktop.page('main').invoke('sign_in_with_token', { accessToken: 't' });
  if (!reply.ok) throw new Error(`sign-in failed: ${JSON.stringify(reply)}`);
}

// Records every "agent-progress" event the main page hears (once per page).
export async function recordProgress(desktop) {
  await desktop.page('main').exec(() => {
    if (window.__agentProgress) return null;
    window.__agentProgress = [];
    return window.__TROVIK__.event
      .listen('agent-progress', (m) => window.__agentProgress.push(m.payload))
      .then(() => null);
  });
}

export const progressEvents = (desktop) => desktop.page('main').exec(() => window.__agentProgress ?? []);
export const clearProgress = (desktop) => desktop.page('main').exec(() => { window.__agentProgress = []; return null; });

// Runs a task to its end: {ok: {text, conversation_id}} or {err}, with the
// progress events of the run's source.
export async function runAgent(desktop, task, args = {}) {
  await recordProgress(desktop);
  await clearProgress(desktop);
  const source = args.source ?? 'main';
  const reply = await desktop.page('main').invoke('agent_run', { task, source, ...args });
  const progress = (await progressEvents(desktop)).filter((p) => p.source === source);
  return { ...reply, progress };
}

// The bodies of the model steps the fake received, parsed.
export async function stepBodies(backend) {
  return (await backend.requests()).filter((r) => r.path === STEP).map((r) => JSON.parse(r.body));
}

// The function responses of the last user entry of a step body's history.
export function functionResponses(body) {
  const last = [...body.contents].reverse().find((e) => e.role === 'user' && e.parts?.some((p) => p.functionResponse));
  return (last?.parts ?? []).filter((p) => p.functionResponse).map((p) => p.functionResponse);
}

// The inline images of the last user entry of a step body's history, each
// with the text part just before it.
export function inlineImages(body) {
  const last = [...body.contents].reverse().find((e) => e.role === 'user' && e.parts?.some((p) => p.functionResponse));
  const parts = last?.parts ?? [];
  return parts.flatMap((p, i) => (p.inlineData ? [{ ...p.inlineData, caption: parts[i - 1]?.text }] : []));
}

// Starts a run without waiting for it: the page keeps the command's promise,
// so cancel and steer can be sent meanwhile and a run may outlast one
// WebDriver script. `finishAgent` waits for the run to end.
export async function startAgent(desktop, task, args = {}) {
  await recordProgress(desktop);
  const source = args.source ?? 'main';
  await desktop.page('main').exec(
    (t, a) => {
      window.__agentRuns = window.__agentRuns ?? {};
      window.__agentProgress = window.__agentProgress.filter((p) => p.source !== a.source);
      window.__agentRuns[a.source] = { done: false };
      window.__TROVIK__.core.invoke('agent_run', { task: t, ...a }).then(
        (ok) => { window.__agentRuns[a.source] = { done: true, ok, at: Date.now() }; },
        (err) => { window.__agentRuns[a.source] = { done: true, err, at: Date.now() }; },
      );
      return null;
    },
    task,
    { ...args, source },
  );
  return source;
}

export async function finishAgent(desktop, source = 'main', { timeout = 90000 } = {}) {
  const run = await pollUntil(
    async () => {
      const r = await desktop.page('main').exec((s) => window.__agentRuns?.[s] ?? null, source);
      return r?.done ? r : false;
    },
    { timeout, what: `the run of ${source} to end` },
  );
  const progress = (await progressEvents(desktop)).filter((p) => p.source === source);
  return { ...('err' in run ? { err: run.err } : { ok: run.ok }), at: run.at, progress };
}

// Waits for a progress event of the source whose message matches.
export async function waitForProgress(desktop, source, pattern, { timeout = 30000 } = {}) {
  return pollUntil(
    async () => (await progressEvents(desktop)).find((p) => p.source === source && pattern.test(p.message)) ?? false,
    { timeout, what: `progress ${pattern} of ${source}` },
  );
}

// Every text part of a step body's history, in order.
export const historyTexts = (body) =>
  body.contents.flatMap((e) => (e.parts ?? []).filter((p) => typeof p.text === 'string').map((p) => p.text));

// A model reply that answers after `ms` milliseconds.
export const later = (entry, ms) => ({ ...entry, delay_ms: ms });

// Waits for a "confirm" question not answered yet and answers it.
export async function answerConfirm(desktop, approved, { timeout = 30000 } = {}) {
  const answered = (desktop.answeredConfirms ??= new Set());
  const question = await pollUntil(
    async () => (await progressEvents(desktop)).find((p) => p.kind === 'confirm' && !answered.has(p.request_id)),
    { timeout, what: 'a confirmation question' },
  );
  answered.add(question.request_id);
  const reply = await desktop.page('main').invoke('agent_confirm', { requestId: question.request_id, approved });
  if (reply.ok !== true) throw new Error(`agent_confirm: ${JSON.stringify(reply)}`);
  return question;
}

// A signed-in app and the fake backend for the tests of one describe block:
// registers its before/after hooks and hands both over once they are up.
// `prepare(desktop)` runs before the app starts (its environment, files).
export function useSignedInApp(ready, prepare = () => {}) {
  let desktop, backend;
  before(async () => {
    desktop = await startDesktop({ launch: false });
    prepare(desktop);
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    ready(desktop, backend);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });
}
