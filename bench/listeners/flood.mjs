// The app while another user of the machine floods its listeners: 200
// connections that reconnect as soon as each ends, against the sign-in
// listener and 200 against the bridge, from a program running as "nobody".
// An IPC call (`stealth_get`, timed in the main page) and the sign-in
// listener's `/callback` (timed from here, a fresh connection each) beside
// the same calls with no flood, before and after it.
//
//   node bench/listeners/flood.mjs --build DIR
//
// Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (bench/run.sh provides both),
// and root, to run a program as another user.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { otherUserUnavailable, startAsOtherUser } from '../../tests/e2e/harness/other_user.mjs';
import { killStarted, pollUntil } from '../lib/proc.mjs';
import { launcher, median, SETTLED } from '../lib/apps.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const build = resolve(argv[argv.indexOf('--build') + 1] || join(here, '..', '..', 'build'));
const OURS = join(build, 'trovik-desktop-e2e');
const FLOOD = 200;
const SAMPLES = 40;
const SIGN_IN_PORT = 8917;
if (!existsSync(OURS)) throw new Error(`missing ${OURS}: build first`);
const why = otherUserUnavailable();
if (why) throw new Error(`listener flood failed: ${why}`);

const root = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-flood-bench-'));
const logDir = join(root, 'logs');
mkdirSync(logDir);
const opened = join(root, 'opened-url');

// The default browser only notes the authorization URL: the sign-in then
// waits, its listener open, until the bench ends it.
const withQuietBrowser = (dirs) => {
  const script = join(root, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" > '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dirs.data, 'applications'), { recursive: true });
  writeFileSync(join(dirs.data, 'applications', 'quiet-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Quiet browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=quiet-browser.desktop\nx-scheme-handler/https=quiet-browser.desktop\n');
};

const MEASURE_IPC = `
const [samples] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const times = [];
  for (let i = 0; i < samples; i++) {
    await new Promise((r) => setTimeout(r, 20));
    const t0 = performance.now();
    await window.__TROVIK__.core.invoke('stealth_get');
    times.push(performance.now() - t0);
  }
  done({ times });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

// One GET of /callback/ on a fresh connection: until connected, and until the answer's end.
function callback() {
  return new Promise((resolveTimes, reject) => {
    const t0 = performance.now();
    let connected = 0;
    const req = request({ host: '127.0.0.1', port: SIGN_IN_PORT, path: '/callback/', agent: false }, (res) => {
      res.resume();
      res.on('end', () => {
        if (res.statusCode !== 200) return reject(new Error(`/callback: ${res.statusCode}`));
        resolveTimes({ connected, total: performance.now() - t0 });
      });
    });
    req.on('socket', (s) => s.once('connect', () => (connected = performance.now() - t0)));
    req.on('error', reject);
    req.end();
  });
}

async function callbacks() {
  const times = [];
  for (let i = 0; i < SAMPLES; i++) {
    await new Promise((r) => setTimeout(r, 20));
    times.push(await callback());
  }
  return times;
}

const { profile, launch } = launcher(root, logDir);
try {
  console.log(`another user's flood: ${FLOOD} reconnecting connections at the sign-in listener and ${FLOOD} at the bridge (${SAMPLES} calls each)`);
  const app = await launch(OURS, [], 'return !!window.__TROVIK__', 'its page', profile('ours', withQuietBrowser));
  const floods = [];
  try {
    await app.session.execAsync(SETTLED);
    const ipc = async () => {
      const r = await app.session.execAsync(MEASURE_IPC, [SAMPLES]);
      if (r.error) throw new Error(r.error);
      return r.times;
    };
    await app.session.exec(`window.__TROVIK__.core.invoke('start_google_signin').catch(() => {}); return true;`);
    await pollUntil(() => existsSync(opened), { what: 'the sign-in to open its browser' });
    const bridgePort = await pollUntil(async () => {
      const r = await app.session.execAsync(`const done = arguments[arguments.length - 1];
        window.__TROVIK__.core.invoke('bridge_status').then((s) => done(s.port), () => done(0));`);
      return r || false;
    }, { what: 'the bridge to listen' });

    const alone = { ipc: await ipc(), callback: await callbacks() };
    for (const port of [SIGN_IN_PORT, bridgePort]) floods.push(await startAsOtherUser('flood', [port, FLOOD]));
    await pollUntil(() => floods.every((f) => f.lines.some((l) => l.event === 'flooding')), { what: 'the floods to be under way' });
    const flooded = { ipc: await ipc(), callback: await callbacks() };
    const counts = await Promise.all(floods.splice(0).map((f) => f.stop()));
    alone.ipc.push(...(await ipc()));
    alone.callback.push(...(await callbacks()));

    const totals = (times) => times.map((t) => t.total);
    const rows = [
      ['IPC call (stealth_get)', alone.ipc, flooded.ipc],
      ['sign-in /callback', totals(alone.callback), totals(flooded.callback)],
    ];
    for (const [what, without, during] of rows) {
      const [a, f] = [median(without), median(during)];
      console.log(`${what} during another user's flood: ours ${f.toFixed(1)} ms, without it ${a.toFixed(1)} ms, ratio ${(f / Math.max(a, 1)).toFixed(2)}`);
    }
    const connects = (times) => median(times.map((t) => t.connected)).toFixed(1);
    console.log(`  of the /callback, until connected: ${connects(flooded.callback)} ms during the flood, ${connects(alone.callback)} ms without it`);
    console.log(`  the flood made ${counts.map((c) => c.opened).join(' and ')} connections; answered: ${counts.map((c) => c.answered).join(' and ')}`);
    const state = new URL(readFileSync(opened, 'utf8').trim()).searchParams.get('state');
    await fetch(`http://127.0.0.1:${SIGN_IN_PORT}/finish?error=access_denied&state=${state}`).catch(() => {});
  } finally {
    await Promise.all(floods.map((f) => f.stop()));
    await app.stop();
  }
} finally {
  killStarted();
  if (!process.env.TROVIK_BENCH_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`kept ${root}`);
}
