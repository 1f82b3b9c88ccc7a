// Processes the bench starts, found again through /proc and ended by pid.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readdirSync, readFileSync, readSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

// Everything started here, so an interrupted run ends what it started.
const started = new Set();

export function start(command, args, { env, logDir, name }) {
  const logFile = join(logDir, `${name}.log`);
  const log = openSync(logFile, 'a');
  const child = spawn(command, args, { env, stdio: ['ignore', log, log] });
  closeSync(log);
  child.logFile = logFile;
  started.add(child);
  child.exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      started.delete(child);
      resolve({ code, signal });
    }),
  );
  child.once('error', () => {});
  return child;
}

export function killStarted() {
  for (const child of started) {
    for (const pid of [...descendantsOf(child.pid), child.pid]) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
  }
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.once(sig, () => {
    killStarted();
    process.exit(130);
  });
}

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime (fields 14 and 15) in clock ticks.
    return { state: rest[0], ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
  } catch {
    return null;
  }
}

// CPU seconds a process has used so far, all its threads together.
export function cpuSeconds(pid) {
  const s = stat(pid);
  if (!s) throw new Error(`no process ${pid}`);
  return s.ticks / 100;
}

export function isAlive(pid) {
  const s = stat(pid);
  return s !== null && s.state !== 'Z';
}

function allPids() {
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number);
}

export function descendantsOf(root) {
  const parent = new Map();
  for (const pid of allPids()) {
    const s = stat(pid);
    if (s && s.state !== 'Z') parent.set(pid, s.ppid);
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    const p = queue.shift();
    for (const [pid, pp] of parent) {
      if (pp === p) {
        out.push(pid);
        queue.push(pid);
      }
    }
  }
  return out;
}

// Processes whose command line mentions `needle` (helpers that left their parent).
export function pidsMentioning(needle) {
  const out = [];
  for (const pid of allPids()) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(needle) && isAlive(pid)) out.push(pid);
    } catch {}
  }
  return out;
}

export function exeOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// Resident memory of one process in kB (VmRSS); 0 when it is gone.
export function rssKb(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// Proportional set size of one process in kB, split as the kernel does
// (anon, file, shmem); zeros when it is gone.
export function pssKb(pid) {
  const out = { pss: 0, anon: 0, file: 0, shmem: 0 };
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const get = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
    out.pss = get('Pss');
    out.anon = get('Pss_Anon');
    out.file = get('Pss_File');
    out.shmem = get('Pss_Shmem');
  } catch {}
  return out;
}

export async function stopPids(pids, grace = 3000) {
  const signal = (sig) => {
    for (const pid of pids) {
      try {
        process.kill(pid, sig);
      } catch {}
    }
  };
  signal('SIGTERM');
  const deadline = Date.now() + grace;
  while (Date.now() < deadline && pids.some(isAlive)) await sleep(50);
  if (pids.some(isAlive)) {
    signal('SIGKILL');
    while (pids.some(isAlive)) await sleep(50);
  }
}

export async function pollUntil(probe, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined && v !== false && v !== null) return v;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    await sleep(interval);
  }
}

// Resident file-backed pages (libraries, fonts, caches) of a set of processes,
// each physical page counted once, in kB: what their PSS file part would be
// if nothing outside the set mapped those files. Needs root for page frames.
export function distinctFileKb(pids) {
  const frames = new Set();
  const page = 4096;
  for (const pid of pids) {
    let maps;
    let fd;
    try {
      maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    try {
      for (const line of maps.split('\n')) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s+(\/.*)$/.exec(line);
        if (!m || /^\/(memfd:|dev\/|SYSV)/.test(m[3])) continue;
        const first = parseInt(m[1], 16) / page;
        const count = (parseInt(m[2], 16) - parseInt(m[1], 16)) / page;
        const buf = Buffer.alloc(count * 8);
        const got = readSync(fd, buf, 0, buf.length, first * 8);
        for (let i = 0; i + 8 <= got; i += 8) {
          const high = buf.readUInt32LE(i + 4);
          // bit 63: present; bit 61: file page (private copies are anonymous)
          if (!(high & 0x80000000) || !(high & 0x20000000)) continue;
          frames.add((high & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i));
        }
      }
    } catch {
    } finally {
      closeSync(fd);
    }
  }
  return frames.size * 4;
}
