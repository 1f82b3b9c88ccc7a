// Child processes of a test: started with a known environment, found again
// through /proc, and ended by their own pids.
import { spawn, execFile } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, openSync, closeSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { pollUntil } from './poll.mjs';

// Everything started here, ended (with its descendants) if the test process
// exits without stopping it, so no run leaves an X server or app behind.
const started = new Set();
process.on('exit', () => {
  for (const pid of started) {
    for (const p of [...descendantsOf(pid), pid]) {
      try {
        process.kill(p, 'SIGKILL');
      } catch {}
    }
  }
});

// Takes a process started by someone else (the app, which WebKitWebDriver
// starts) into that care.
export function adopt(pid) {
  started.add(pid);
}

// Starts `command`; its output goes to `<logDir>/<name>.log`. With `fd3` the
// child gets a pipe as descriptor 3 (child.stdio[3]), for -displayfd and the like.
export function start(command, args, { env, logDir, name, fd3 = false } = {}) {
  const log = logDir ? openSync(join(logDir, `${name || command.split('/').pop()}.log`), 'a') : 'ignore';
  const stdio = ['ignore', log, log];
  if (fd3) stdio.push('pipe');
  const child = spawn(command, args, { env, stdio });
  if (typeof log === 'number') closeSync(log);
  if (child.pid) started.add(child.pid);
  child.exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      started.delete(child.pid);
      resolve({ code, signal });
    }),
  );
  child.once('error', () => {});
  return child;
}

// Runs a program to its end: {code, signal, stdout, stderr}. Never throws on a
// non-zero status; the caller judges it.
export function run(command, args, { env, timeout = 30000 } = {}) {
  return new Promise((resolve) => {
    execFile(command, args, { env, timeout, maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : null) : 0, signal: error?.signal ?? null, stdout, stderr });
    });
  });
}

// Like run, but a non-zero status is an error naming the command and its output.
export async function check(command, args, options) {
  const r = await run(command, args, options);
  if (r.code !== 0) throw new Error(`${command} ${args.join(' ')} failed (${r.code ?? r.signal}): ${r.stderr || r.stdout}`);
  return r.stdout;
}

// Each end-to-end file has a network namespace of its own. Its ports come
// from below the kernel's range for outgoing connections (32768 and up), and
// none twice: a port handed out is never given meanwhile to a client's
// socket or to another caller, as a released port 0 binding may be.
let nextPort = 20000;
export async function freePort() {
  while (nextPort < 32768) {
    const port = nextPort++;
    const bound = await new Promise((resolve) => {
      const server = createServer();
      server.once('error', () => resolve(false));
      server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
    });
    if (bound) return port;
  }
  throw new Error('no free port left below 32768');
}

// Listens on each of the loopback ports, so the app finds them taken; each
// holder is a server to close.
// Binds each port, waiting out a program of an earlier test that is still
// closing on it.
export function holdPorts(ports, { timeout = 15000 } = {}) {
  const deadline = Date.now() + timeout;
  const hold = (port) =>
    new Promise((resolve, reject) => {
      const server = createServer();
      server.once('error', (e) => {
        if (e.code !== 'EADDRINUSE' || Date.now() > deadline) return reject(e);
        setTimeout(() => hold(port).then(resolve, reject), 100);
      });
      server.listen(port, '127.0.0.1', () => resolve(server));
    });
  return Promise.all(ports.map(hold));
}

export function isAlive(pid) {
  try {
    // A zombie has no /proc/<pid>/exe target any more; count it as gone.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return -1;
  }
}

export function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

export function childrenOf(pid) {
  const kids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const child = Number(entry);
    if (parentOf(child) === pid && isAlive(child)) kids.push(child);
  }
  return kids;
}

export function descendantsOf(pid) {
  const all = [];
  for (let queue = [pid]; queue.length; ) {
    for (const child of childrenOf(queue.shift())) {
      all.push(child);
      queue.push(child);
    }
  }
  return all;
}

// Sends SIGTERM, then SIGKILL to what is still alive after `grace` ms.
export async function stopPids(pids, { grace = 3000 } = {}) {
  const signal = (sig) => {
    for (const pid of pids) {
      try {
        process.kill(pid, sig);
      } catch {}
    }
  };
  signal('SIGTERM');
  try {
    await pollUntil(() => pids.every((p) => !isAlive(p)), { timeout: grace, interval: 50, what: 'processes to end' });
  } catch {
    signal('SIGKILL');
    await pollUntil(() => pids.every((p) => !isAlive(p)), { timeout: 5000, interval: 50, what: 'killed processes to end' }).catch(() => {});
  }
}
