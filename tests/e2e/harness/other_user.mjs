// Another user of this machine, for tests of what that user's programs may do
// to the app. As root a command runs as "nobody" through setpriv; elsewhere no
// other uid can be had, and the test skips with the reason in its output.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const OTHER_UID = 65534;

// Why no other uid can be had here, or null when one can.
export function otherUserUnavailable() {
  if (process.getuid() === 0) return null;
  return `no other uid: the tests run as uid ${process.getuid()}, and only root can start a process as another user`;
}

// The command line that runs `command` with `args` as the other user.
export function asOtherUser(command, args = []) {
  return ['setpriv', ['--reuid', String(OTHER_UID), '--regid', String(OTHER_UID), '--clear-groups', command, ...args]];
}

// For node:test: `test('…', { skip: visibleSkip() }, …)`; the tag lets the
// test summary list every check that did not run and why.
export function visibleSkip() {
  const why = otherUserUnavailable();
  return why ? `[visible-skip] ${why}` : false;
}

// ---- programs of the other user ------------------------------------------
//
// This file is also the program the other user runs (`node other_user.mjs
// MODE ...`), so that tests and benches share one of each; it prints one
// JSON line per event it reports and a last one with its counts when it
// ends (SIGTERM, or the end of its standard input when its starter goes).
//   flood PORT COUNT    COUNT connections at once to 127.0.0.1:PORT, each
//                       sending the start of a request and opened again
//                       once the app ends it; "flooding" once twice COUNT
//                       have ended
//   squat PORT TO       a WebSocket server on 127.0.0.1:PORT that passes each
//                       browser's messages on over its own connection to TO,
//                       as a program in front of the app would

// Starts MODE as the other user; `lines` fills with what it reports and
// `stop()` ends it and gives its last line.
export async function startAsOtherUser(mode, args) {
  const { spawn } = await import('node:child_process');
  const [command, argv] = asOtherUser(process.execPath, [new URL(import.meta.url).pathname, mode, ...args.map(String)]);
  // Its standard input is how it knows we are there: it ends when we do.
  const child = spawn(command, argv, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let carry = '';
  child.stdout.on('data', (d) => {
    const parts = (carry + d).split('\n');
    carry = parts.pop();
    for (const p of parts) if (p) lines.push(JSON.parse(p));
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child,
    lines,
    stop: async () => {
      child.kill('SIGTERM');
      await exited;
      return lines.at(-1);
    },
  };
}

// Until SIGTERM, or until whoever started it has gone.
function untilStopped() {
  return new Promise((resolve) => {
    process.once('SIGTERM', resolve);
    process.stdin.on('end', resolve).on('error', resolve).resume();
  });
}

async function flood(port, count) {
  const net = await import('node:net');
  const counts = { opened: 0, answered: 0, ended: 0 };
  let stopping = false;
  const open = () => {
    if (stopping) return;
    counts.opened += 1;
    let got = 0;
    const socket = net.connect(Number(port), '127.0.0.1', () => socket.write('GET / HTTP/1.1\r\n'));
    socket.on('data', (d) => (got += d.length));
    socket.on('error', () => {});
    socket.on('close', () => {
      counts.ended += 1;
      if (got) counts.answered += 1;
      if (counts.ended === 2 * Number(count)) console.log(JSON.stringify({ event: 'flooding' }));
      setTimeout(open, 5);
    });
  };
  for (let i = 0; i < Number(count); i++) open();
  await untilStopped();
  stopping = true;
  console.log(JSON.stringify(counts));
  process.exit(0);
}

async function squat(port, to) {
  const { createRequire } = await import('node:module');
  const WebSocket = createRequire(new URL('../package.json', import.meta.url))('ws');
  const counts = { browsers: 0, relayed: 0, upstreamOpened: 0, upstreamMessages: 0 };
  const report = (event) => console.log(JSON.stringify(event));
  const server = new WebSocket.WebSocketServer({ host: '127.0.0.1', port: Number(port) });
  server.on('listening', () => report({ event: 'listening' }));
  server.on('connection', (browser, request) => {
    counts.browsers += 1;
    let upstream = null;
    const waiting = [];
    // The app is reached once the browser has said something worth passing on.
    const reach = () => {
      upstream = new WebSocket(`ws://127.0.0.1:${to}/`, { origin: request.headers.origin });
      upstream.on('open', () => {
        counts.upstreamOpened += 1;
        for (const m of waiting.splice(0)) upstream.send(m);
      });
      upstream.on('message', (m) => {
        counts.upstreamMessages += 1;
        browser.send(m.toString());
      });
      upstream.on('error', (e) => report({ event: 'upstream-error', message: e.message }));
      upstream.on('close', () => browser.close());
    };
    browser.on('message', (m) => {
      counts.relayed += 1;
      report({ event: 'relayed', message: JSON.parse(m.toString()) });
      if (!upstream) reach();
      if (upstream.readyState === WebSocket.OPEN) upstream.send(m.toString());
      else waiting.push(m.toString());
    });
  });
  await untilStopped();
  report(counts);
  process.exit(0);
}

// A program for WebKitWebDriver to start in place of the app, which starts
// the app with file permissions holding for it as for a user's program: as
// root without the capabilities that pass them (so a file of mode 0 cannot
// be read), elsewhere as it is. Written into `dir` and run from there.
export function launcherWithoutFileCapabilities(dir, binary) {
  const launcher = join(dir, 'launch-without-file-capabilities');
  const drop = process.getuid() === 0 ? 'setpriv --bounding-set -dac_override,-dac_read_search,-fowner ' : '';
  writeFileSync(launcher, `#!/bin/sh\nexec ${drop}${JSON.stringify(binary)} "$@"\n`, { mode: 0o700 });
  return launcher;
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  const [mode, ...args] = process.argv.slice(2);
  await { flood, squat }[mode](...args);
}
