// The app's loopback listeners against another user of the machine, whose
// programs run as "nobody": their connections are closed at accept, a flood
// of them that reconnects at once costs the honest client nothing, and a
// program of theirs listening on the bridge's first port is named and pairs
// nothing.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FakeExtension } from '../fakes/extension/fake_extension.mjs';
import { signIn, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { installFakeBrowser } from './harness/fake_browser.mjs';
import { OTHER_UID, startAsOtherUser, visibleSkip } from './harness/other_user.mjs';
import { reloadSignedIn, showSettingsPage, waitText } from './harness/pages.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { adopt } from './harness/processes.mjs';

const FLOOD = 200;
const SQUATTED = 47821;
const BRIDGE = 47822;

// A client of our own: connects, holds its connection in silence, then
// sends `bytes` and collects the answer until the app closes it.
function heldClient(port) {
  const chunks = [];
  let closedEarly = true;
  const socket = net.connect(port, '127.0.0.1');
  socket.on('data', (c) => chunks.push(c));
  socket.on('error', () => {});
  const closed = new Promise((resolve) => socket.on('close', resolve));
  const connected = new Promise((resolve) => socket.once('connect', resolve));
  return {
    connected,
    finish: async (bytes) => {
      closedEarly = socket.destroyed || socket.readyState !== 'open';
      socket.write(bytes);
      await closed;
      return { closedEarly, answer: Buffer.concat(chunks).toString('latin1') };
    },
  };
}

describe('the listeners and another user of the machine', { timeout: 300000, skip: visibleSkip() }, () => {
  let desktop, backend, squatter;
  const main = () => desktop.page('main');
  const invoke = async (cmd, args = {}) => {
    const reply = await main().invoke(cmd, args);
    if (!('ok' in reply)) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
    return reply.ok;
  };
  const appLog = () => readFileSync(join(desktop.dirs.logs, 'webdriver.log'), 'utf8').split('\n');
  const pairCode = () => JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'bridge.json'), 'utf8')).pair_code;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    // There before the app starts, as a squatter would be.
    squatter = await startAsOtherUser('squat', [SQUATTED, BRIDGE]);
    adopt(squatter.child.pid);
    await pollUntil(() => squatter.lines.some((l) => l.event === 'listening'), { what: 'the other user on 47821' });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    await reloadSignedIn(desktop);
    await pollUntil(async () => (await invoke('bridge_status')).port === BRIDGE, { what: 'the bridge on 47822' });
  });
  after(async () => {
    await squatter?.stop();
    await desktop?.stop();
    await backend?.stop();
  });

  // The other user floods `port` with FLOOD connections that reconnect as
  // soon as each ends; once it is in full swing our client connects, holds
  // its connection in silence for a second and then asks. What our client
  // got, and what the flood's connections got.
  async function floodDuring(port, ourClient) {
    const flood = await startAsOtherUser('flood', [port, FLOOD]);
    adopt(flood.child.pid);
    let ours;
    try {
      await pollUntil(() => flood.lines.some((l) => l.event === 'flooding'), { what: 'the flood to be under way' });
      ours = await ourClient();
    } finally {
      const counts = await flood.stop();
      assert.ok(counts.opened > 2 * FLOOD, `the flood made ${counts.opened} connections`);
      assert.equal(counts.answered, 0, 'no connection of the other user got a byte');
    }
    return ours;
  }

  it('a program of the other user on the first bridge port is named, and its relayed hello pairs nothing', async () => {
    assert.ok(
      appLog().includes(
        `[bridge] port ${SQUATTED} is held by a program of another user (uid ${OTHER_UID}): listening on ${BRIDGE} instead; ` +
          `a browser extension that tries ${SQUATTED} first may be talking to that program instead of Nolari Zuvavez`,
      ),
      appLog().filter((l) => l.startsWith('[bridge]')).join('\n'),
    );
    assert.equal((await invoke('link_info')).port_held_by_other_user, SQUATTED);
    await showSettingsPage(desktop, 'Browser link');
    await waitText(desktop, `Port ${SQUATTED} is held by a program of another user of this computer: a browser extension that tries it first may be talking to that program instead of Nolari Zuvavez.`);

    // The extension tries the first port and pairs with what it finds there.
    const ext = await FakeExtension.connect({ port: SQUATTED });
    ext.send({ type: 'hello', pairCode: pairCode() });
    const ended = await Promise.race([ext.closed.then(() => 'closed'), ext.next('hello_ack').then((a) => JSON.stringify(a))]);
    assert.equal(ended, 'closed', 'no hello_ack came back through the other program');
    assert.ok(squatter.lines.some((l) => l.event === 'relayed' && l.message.pairCode === pairCode()), 'it passed the hello on');
    assert.ok(squatter.lines.some((l) => l.event === 'upstream-error'), 'the app closed its connection');
    const info = await invoke('link_info');
    assert.equal(info.paired, false);
    assert.equal(info.browsers, 0);
  });

  it('the bridge: another user\'s flood takes no place of a browser waiting for its hello', async () => {
    const paired = await floodDuring(BRIDGE, async () => {
      const ext = await FakeExtension.connect({ port: BRIDGE });
      let closed = false;
      ext.closed.then(() => (closed = true));
      await sleep(1000);
      assert.equal(closed, false, 'still open before its hello');
      const ack = await ext.hello(pairCode());
      await ext.close();
      return ack.paired;
    });
    assert.equal(paired, true);
  });

  it('the agent API: another user\'s flood takes no place of a client whose head is not in yet', async () => {
    const info = await invoke('agent_api_set', { enabled: true, allowZuvavez: false });
    const port = Number(new URL(info.url).port);
    const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' });
    const { closedEarly, answer } = await floodDuring(port, async () => {
      const client = heldClient(port);
      await client.connected;
      await sleep(1000);
      return client.finish(
        `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${info.token}\r\n` +
          `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`,
      );
    });
    assert.equal(closedEarly, false);
    assert.match(answer, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(answer.endsWith('{"id":1,"jsonrpc":"2.0","result":{}}'), answer);
  });

  it('the sign-in listener: another user\'s flood takes no place of the browser\'s redirect', async () => {
    const senderLog = join(desktop.dirs.root, 'sender.log');
    installFakeBrowser(desktop, ['--token', 'ya29.google', '--state', 'wrong', '--log', senderLog]);
    // Waits for a redirect it can trust; the driver answers nothing else meanwhile.
    const attempt = main().invoke('start_google_signin');
    await pollUntil(() => existsSync(senderLog) && readFileSync(senderLog, 'utf8').length > 0, { what: 'the fake browser to be used' });
    const { closedEarly, answer } = await floodDuring(8917, async () => {
      const client = heldClient(8917);
      await client.connected;
      await sleep(1000);
      return client.finish('GET /callback/ HTTP/1.1\r\nHost: 127.0.0.1:8917\r\n\r\n');
    });
    assert.equal(closedEarly, false);
    assert.match(answer, /^HTTP\/1\.1 200 OK\r\n[^]*Finishing sign-in/);
    // The attempt ends with its own state.
    const state = new URL(JSON.parse(readFileSync(senderLog, 'utf8').trim().split('\n')[0]).url).searchParams.get('state');
    await fetch(`http://127.0.0.1:8917/finish?error=access_denied&state=${state}`);
    assert.deepEqual(await attempt, { err: 'Google sign-in failed: access_denied' });
  });

  it('the file server: another user\'s flood takes no place of a page\'s connection', async () => {
    const url = await main().exec((p) => window.__TROVIK__.core.convertFileSrc(p), join(desktop.dirs.home, 'none.png'));
    const { port, pathname } = new URL(url);
    const { closedEarly, answer } = await floodDuring(Number(port), async () => {
      const client = heldClient(Number(port));
      await client.connected;
      await sleep(1000);
      return client.finish(`GET ${pathname} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
    });
    assert.equal(closedEarly, false);
    assert.match(answer, /^HTTP\/1\.1 403 Forbidden\r\n/, 'answered: the file is not on the list');
  });

  it('each listener logged the refusals once, not once a connection', () => {
    for (const tag of ['bridge', 'agent-api', 'sign-in', 'file-server']) {
      const lines = appLog().filter((l) => l.startsWith(`[${tag}] a program of another user`));
      assert.equal(lines[0], `[${tag}] a program of another user (uid ${OTHER_UID}) was refused`, tag);
      // The count of the rest comes at the end of the minute.
      assert.ok(lines.length <= 2, `${tag}: ${lines.join('\n')}`);
      for (const l of lines.slice(1)) assert.match(l, /was refused \(\d+ more in the last minute\)$/, tag);
    }
  });
});
