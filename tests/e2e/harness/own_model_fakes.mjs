// The fakes of "My AI model": the notebook service (47910), the progress
// topic (47911) and model servers over HTTPS (47912 and up, each with a
// plain-HTTP control port 100 above it).
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, stopPids, isAlive } from './processes.mjs';
import { pollUntil } from './poll.mjs';

const fakes = resolve(dirname(fileURLToPath(import.meta.url)), '../../fakes');
export const NOTEBOOK = 'http://127.0.0.1:47910';
export const TOPIC = 'http://127.0.0.1:47911';

async function startFake(desktop, name, script, args, probe) {
  const child = start('python3', [join(fakes, script), ...args], { env: desktop.env, logDir: desktop.dirs.logs, name });
  await pollUntil(async () => (await fetch(probe).catch(() => ({ ok: false }))).ok, { what: `the fake ${name}` });
  return child;
}

async function json(url, body) {
  const r = await fetch(url, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
  return r.json();
}

export async function startOwnModelFakes(desktop) {
  const children = [
    await startFake(desktop, 'fake-notebook', 'notebook/fake_notebook.py', ['--port', '47910'], `${NOTEBOOK}/__fake/requests`),
    await startFake(desktop, 'fake-topic', 'topic/fake_topic.py', ['--port', '47911'], `${TOPIC}/__fake/requests`),
  ];
  const servers = [];
  return {
    notebook: {
      script: (s) => json(`${NOTEBOOK}/__fake/script`, s),
      requests: () => json(`${NOTEBOOK}/__fake/requests`),
    },
    topicRequests: () => json(`${TOPIC}/__fake/requests`),
    // A model server on 127.0.0.1:port (https) controlled on port + 100.
    modelServer: async (port) => {
      const control = `http://127.0.0.1:${port + 100}`;
      children.push(
        await startFake(desktop, `fake-model-${port}`, 'model_server/fake_model_server.py',
          ['--port', String(port), '--control-port', String(port + 100)], control),
      );
      const server = {
        url: `https://127.0.0.1:${port}`,
        script: (s) => json(control, s),
        requests: () => json(control),
      };
      servers.push(server);
      return server;
    },
    stop: () => stopPids(children.map((c) => c.pid).filter(isAlive)),
  };
}
