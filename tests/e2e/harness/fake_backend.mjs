// The fake backend service on the e2e build's backend port, with its scripted
// replies and its log of the requests it received.
import { writeFileSync, existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, stopPids, isAlive } from './processes.mjs';
import { pollUntil } from './poll.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
export const BACKEND_PORT = 47900;
const base = `http://127.0.0.1:${BACKEND_PORT}`;

// `replies`: the fake's script (see tests/fakes/backend); by default every
// /api/ request gets 200 {}.
export async function startBackend(desktop, replies = [{ path: '/api/*', status: 200, body: {}, times: 0 }]) {
  const binary = join(build, 'fakes/fake-backend');
  if (!existsSync(binary)) throw new Error(`no ${binary}: build the fake-backend target first`);
  const script = join(desktop.dirs.root, 'backend.json');
  writeFileSync(script, JSON.stringify(replies));
  const child = start(binary, ['--port', String(BACKEND_PORT), '--script', script], {
    env: desktop.env,
    logDir: desktop.dirs.logs,
    name: 'fake-backend',
  });
  await pollUntil(async () => (await fetch(`${base}/__fake/requests`)).ok, { what: 'the fake backend to answer' });
  return {
    requests: async () => (await fetch(`${base}/__fake/requests`)).json(),
    reset: () => fetch(`${base}/__fake/reset`, { method: 'POST' }),
    // Lets the replies scripted with this "until" answer.
    release: (name) => fetch(`${base}/__fake/release`, { method: 'POST', body: JSON.stringify({ name }) }),
    // Replaces the script (and clears the log).
    script: async (entries) => {
      await fetch(`${base}/__fake/reset`, { method: 'POST' });
      await fetch(`${base}/__fake/replies`, { method: 'POST', body: JSON.stringify(entries) });
    },
    stop: () => stopPids([child.pid].filter(isAlive)),
  };
}
