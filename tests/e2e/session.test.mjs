// The account commands through the real app against the fake backend: the
// stored session, its file, the account check and signing out.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { installFakeBrowser } from './harness/fake_browser.mjs';
import { run } from './harness/processes.mjs';
import { asOtherUser, visibleSkip } from './harness/other_user.mjs';

// Sends raw bytes and reads the answer until the listener closes.
function rawAnswer(port, bytes) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(bytes));
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => {});
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  });
}

const USER = { id: 'u-1', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };
const SIGNED_IN = { success: true, sessionToken: 'session-1', user: USER };

describe('session and account commands', { timeout: 240000 }, () => {
  let desktop, backend;
  const main = () => desktop.page('main');
  const configFile = () => join(desktop.dirs.config, 'trovik', 'config.json');
  const config = () => JSON.parse(readFileSync(configFile(), 'utf8'));
  // Every "auth-changed" a page hears is kept; these commands send none.
  const hearAuthChanged = async () => {
    for (const label of ['main', 'overlay'])
      await desktop.page(label).exec(async () => {
        window.__authChanged = [];
        await window.__TROVIK__.event.listen('auth-changed', (e) => window.__authChanged.push(e.payload));
        return true;
      });
  };

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [
      { method: 'POST', path: '/api/auth/google', status: 200, body: SIGNED_IN, times: 0 },
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]);
    await desktop.launchApp();
    await hearAuthChanged();
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('sign_in_with_token without accessToken is refused before anything is sent', async () => {
    assert.deepEqual(await main().invoke('sign_in_with_token', {}), {
      err: 'invalid args `accessToken` for command `sign_in_with_token`: command sign_in_with_token missing required key accessToken',
    });
    assert.deepEqual((await backend.requests()).filter((r) => r.path === '/api/auth/google'), []);
  });

  it('signing in stores the session in config.json, readable by the user alone', async () => {
    const reply = await main().exec(() => window.__TROVIK__.core.invoke('sign_in_with_token', { accessToken: 'ya29.t' }).then(JSON.stringify));
    assert.equal(reply, JSON.stringify({ signed_in: true, user: USER }), 'compact, fixed member order');
    const google = (await backend.requests()).find((r) => r.path === '/api/auth/google');
    assert.deepEqual(JSON.parse(google.body), { accessToken: 'ya29.t' });
    assert.equal(statSync(configFile()).mode & 0o777, 0o600);
    const stored = config();
    assert.deepEqual(Object.keys(stored), ['backend_url', 'session_token', 'user', 'device_id', 'mcp_servers', 'bridge_trusted_origins']);
    assert.equal(stored.session_token, 'session-1');
    assert.deepEqual(stored.user, USER);
  });

  it('the session survives a restart, and the account check answers it', async () => {
    await desktop.restartApp();
    await hearAuthChanged();
    assert.deepEqual(await main().invoke('ensure_session'), { ok: { signed_in: true, user: USER } });
    assert.deepEqual(await main().invoke('verify_session'), { ok: { signed_in: true, user: USER } });
    const me = (await backend.requests()).filter((r) => r.path === '/api/auth/me');
    assert.equal(me.at(-1).headers.authorization, 'Bearer session-1');
  });

  it('a 401 to sign_in_with_token leaves the stored session in place', async () => {
    await backend.script([{ method: 'POST', path: '/api/auth/google', status: 401, body: { error: 'bad token' }, times: 0 }]);
    const reply = await main().invoke('sign_in_with_token', { accessToken: 'other' });
    assert.match(reply.err, /^Auth failed \(401\): /);
    assert.equal(config().session_token, 'session-1');
  });

  it('a 401 to the account check forgets the sign-in', async () => {
    await backend.script([{ method: 'GET', path: '/api/auth/me', status: 401, body: { error: 'expired' }, times: 0 }]);
    assert.deepEqual(await main().invoke('verify_session'), { ok: { signed_in: false, user: null } });
    assert.equal(config().session_token, null);
    assert.deepEqual(await main().invoke('ensure_session'), { ok: { signed_in: false, user: null } });
  });

  it('sign_out forgets the token and tells the backend', async () => {
    await backend.script([
      { method: 'POST', path: '/api/auth/google', status: 200, body: SIGNED_IN, times: 0 },
      { path: '/api/*', status: 200, body: { success: true }, times: 0 },
    ]);
    await main().invoke('sign_in_with_token', { accessToken: 'again' });
    assert.deepEqual(await main().invoke('sign_out'), { ok: null });
    const out = (await backend.requests()).find((r) => r.path === '/api/auth/signout');
    assert.equal(out.headers.authorization, 'Bearer session-1');
    assert.equal(config().session_token, null);
    assert.deepEqual(await main().invoke('ensure_session'), { ok: { signed_in: false, user: null } });
  });

  it('Google sign-in: the browser gets the authorization page, its redirect signs in', async () => {
    await backend.script([
      { method: 'POST', path: '/api/auth/google', status: 200, body: SIGNED_IN, times: 0 },
      { path: '/api/*', status: 200, body: {}, times: 0 },
    ]);
    installFakeBrowser(desktop, ['--token', 'ya29.google']);
    assert.deepEqual(await main().invoke('start_google_signin'), { ok: { signed_in: true, user: USER } });
    const google = (await backend.requests()).find((r) => r.path === '/api/auth/google');
    assert.deepEqual(JSON.parse(google.body), { accessToken: 'ya29.google' });
    assert.equal(config().session_token, 'session-1');
  });

  it('Google sign-in: a redirect with the wrong state signs nobody in, and a second start is refused', async () => {
    await main().invoke('sign_out');
    await backend.script([{ path: '/api/*', status: 200, body: SIGNED_IN, times: 0 }]);
    const log = join(desktop.dirs.root, 'sender.log');
    installFakeBrowser(desktop, ['--token', 'ya29.google', '--state', 'wrong', '--log', log]);
    // The listener keeps waiting for a redirect it can trust.
    await main().exec(() => {
      window.__TROVIK__.core.invoke('start_google_signin').catch(() => {});
      return true;
    });
    await pollUntil(() => existsSync(log) && readFileSync(log, 'utf8').length > 0, { what: 'the fake browser to be used' });
    await sleep(1000);
    assert.deepEqual((await backend.requests()).filter((r) => r.path === '/api/auth/google'), []);
    assert.equal(config().session_token, null);
    assert.deepEqual(await main().invoke('start_google_signin'), {
      err: 'A Google sign-in is already in progress - finish it in your browser or wait a moment.',
    });
  });

  it('Google sign-in: the forwarding page holds no state, and silent or bad clients hold nothing up', async (t) => {
    // The attempt of the test before still waits.
    const lines = readFileSync(join(desktop.dirs.root, 'sender.log'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const state = lines.map((l) => new URL(l.url).searchParams.get('state')).find((v) => /^[0-9a-f]{32}$/.test(v ?? ''));
    assert.ok(state, JSON.stringify(lines));
    const silent = Array.from({ length: 3 }, () => net.connect(8917, '127.0.0.1').on('error', () => {}));
    const page = await (await fetch('http://127.0.0.1:8917/callback/')).text();
    assert.match(page, /Finishing sign-in/);
    assert.ok(!page.includes(state), 'any local program may read this page');

    const host = 'Host: 127.0.0.1:8917\r\n\r\n';
    const bad = [
      Buffer.from(`\x00\xff\xfe garbage\r\n${host}`, 'latin1'),
      Buffer.from(`GET /finish?${'a'.repeat(100000)} HTTP/1.1\r\n${host}`),
      Buffer.concat([Buffer.from('GET /callback/\xff\xfe HTTP/1.1\r\n', 'latin1'), Buffer.from(host)]),
    ];
    for (const bytes of bad) assert.match(await rawAnswer(8917, bytes), /^HTTP\/1\.1 (200|400|404) /);
    // Without the state an empty redirect ends nothing.
    const empty = await (await fetch('http://127.0.0.1:8917/finish?error=no_response')).text();
    assert.match(empty, /sign-in request did not match/);
    assert.deepEqual(await main().invoke('start_google_signin'), {
      err: 'A Google sign-in is already in progress - finish it in your browser or wait a moment.',
    });
    for (const s of silent) s.destroy();

    // Another user of the machine who read the state (from the browser's
    // command line, say) is closed at once, unanswered, and the attempt goes
    // on untouched.
    await t.test('another user who read the state is refused', { skip: visibleSkip() }, async () => {
      const forged = await run(...asOtherUser('curl', ['-s', '-w', '\n%{http_code}',
        `http://127.0.0.1:8917/finish?access_token=ya29.mallory&state=${state}`]));
      assert.equal(forged.stdout, '\n000', forged.stdout + forged.stderr);
      assert.equal(config().session_token, null);
      assert.deepEqual((await backend.requests()).filter((r) => r.path === '/api/auth/google'), []);
      assert.deepEqual(await main().invoke('start_google_signin'), {
        err: 'A Google sign-in is already in progress - finish it in your browser or wait a moment.',
      });
    });

    // The attempt's own state still ends it: the forged request used nothing up.
    const denied = await (await fetch(`http://127.0.0.1:8917/finish?error=access_denied&state=${state}`)).text();
    assert.match(denied, /access_denied/);
    installFakeBrowser(desktop, ['--token', 'ya29.next']);
    assert.deepEqual(await pollUntil(async () => {
      const r = await main().invoke('start_google_signin');
      return 'ok' in r && r;
    }, { what: 'a new sign-in once the waiting one ended' }), { ok: { signed_in: true, user: USER } });
  });

  it('none of these commands sent "auth-changed"', async () => {
    for (const label of ['main', 'overlay']) assert.deepEqual(await desktop.page(label).exec(() => window.__authChanged), []);
  });
});
