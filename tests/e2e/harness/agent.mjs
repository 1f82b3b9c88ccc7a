// Agent runs through the app's IPC with a scripted model on the fake backend:
// each model step is one POST /api/agent/step answered from the script.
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

// Starts a run and returns at once, so the test can answer its questions;
// `agentResult` waits for its end like runAgent.
export async function startAgent(desktop, task, args = {}) {
  await recordProgress(desktop);
  await clearProgress(desktop);
  await desktop.page('main').exec(
    (t, a) => {
      window.__agentRun = null;
      window.__TROVIK__.core.invoke('agent_run', { task: t, source: 'main', ...a }).then(
        (ok) => (window.__agentRun = { ok }),
        (err) => (window.__agentRun = { err }),
      );
      return null;
    },
    task,
    args,
  );
}

export async function agentResult(desktop, { timeout = 60000, source = 'main' } = {}) {
  const reply = await pollUntil(() => desktop.page('main').exec(() => window.__agentRun), { timeout, what: 'the agent run to end' });
  const progress = (await progressEvents(desktop)).filter((p) => p.source === source);
  return { ...reply, progress };
}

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
