// Self-update through the real program: the release feed of the e2e build
// (a fake on 127.0.0.1:47901), packages signed with the test key by
// tests/fakes' minisign-sign, installed over the file APPIMAGE names; and the
// opener's URL scope and the process plugin's restart.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { exeOf, isAlive, stopPids } from './harness/processes.mjs';
import { startReleaseFeed } from '../fakes/release_feed.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const fakes = join(repo, 'tests/fakes');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const FEED_PORT = 47901; // the e2e build's endpoint

function signer() {
  const tool = join(build, 'tests/fakes/minisign-sign');
  if (!existsSync(tool)) throw new Error(`no ${tool}: build the minisign-sign target first`);
  return tool;
}

// The Base64 of `file`'s minisign signature file, as the feed carries it.
function sign(file, { key = join(fakes, 'update_key.pem'), keyId = join(fakes, 'update_key.id'), legacy = false } = {}) {
  const args = ['--key', key, '--key-id', keyId, '--base64', file];
  if (legacy) args.unshift('--legacy');
  return execFileSync(signer(), args, { encoding: 'utf8' }).trim();
}

// Records the page's download events and the command's answer.
function downloadAndInstall(rid) {
  const events = [];
  window.__e2eUpdateEvents = events;
  const onEvent = new window.__TROVIK__.core.Channel((message) => events.push(message));
  return window.__TROVIK__.core
    .invoke('plugin:updater|download_and_install', { rid, onEvent })
    .then(
      () => ({ ok: null }),
      (err) => ({ err }),
    );
}

describe('self-update from the release feed', { timeout: 300000 }, () => {
  let desktop;
  let feed;
  let feedDir;
  let appImage;
  const OLD = 'the installed program, version 0.2.26\n';

  before(async () => {
    desktop = await startDesktop({ launch: false });
    feedDir = join(desktop.dirs.root, 'feed');
    mkdirSync(feedDir, { recursive: true });
    feed = await startReleaseFeed({ dir: feedDir, port: FEED_PORT });
    appImage = join(desktop.dirs.home, 'Applications', 'Nolari_Zuvavez.AppImage');
    mkdirSync(dirname(appImage), { recursive: true });
    desktop.env.APPIMAGE = appImage;
    await desktop.launchApp();
  });
  after(async () => {
    await feed?.close();
    await desktop?.stop();
  });

  beforeEach(() => {
    for (const name of readdirSync(feedDir)) rmSync(join(feedDir, name), { recursive: true, force: true });
    writeFileSync(appImage, OLD);
    chmodSync(appImage, 0o755);
  });

  // Publishes `bytes` as version 0.2.27 with the signature `signature(file)` gives.
  function publish(bytes, signature, version = '0.2.27') {
    const pkg = join(feedDir, 'packages', 'Nolari_Zuvavez_0.2.27.AppImage');
    mkdirSync(dirname(pkg), { recursive: true });
    writeFileSync(pkg, bytes);
    const entry = { url: '{{base}}/packages/Nolari_Zuvavez_0.2.27.AppImage' };
    const sig = signature(pkg);
    if (sig) entry.signature = sig;
    mkdirSync(join(feedDir, 'api/zuvavez'), { recursive: true });
    writeFileSync(
      join(feedDir, 'api/zuvavez/latest.json'),
      JSON.stringify({ version, notes: '  Faster answers.\n', pub_date: '2026-01-31T12:00:00Z', platforms: { 'linux-x86_64': entry } }),
    );
  }

  const main = () => desktop.page('main');
  const newProgram = () => Buffer.from(Array.from({ length: 600000 }, (_, i) => (i * 31 + (i >> 9)) & 0xff));

  it('check answers null when the feed offers nothing newer', async () => {
    for (const version of ['0.2.26', '0.2.25', '0.2.26-rc.1']) {
      publish('x', (f) => sign(f), version);
      assert.deepEqual(await main().invoke('plugin:updater|check', {}), { ok: null }, version);
    }
  });

  it('installs a package signed with the build key over the AppImage, with progress', async () => {
    const bytes = newProgram();
    publish(bytes, (f) => sign(f));
    const check = await main().invoke('plugin:updater|check', {});
    assert.ok(check.ok, JSON.stringify(check));
    assert.equal(check.ok.version, '0.2.27');
    assert.equal(check.ok.currentVersion, '0.2.26');
    assert.equal(check.ok.body.trim(), 'Faster answers.');
    const result = await main().exec(downloadAndInstall, check.ok.rid);
    assert.deepEqual(result, { ok: null });
    const events = await pollUntil(
      () => main().exec(() => {
        const e = window.__e2eUpdateEvents;
        return e.length && e[e.length - 1].event === 'Finished' ? e : null;
      }),
      { what: 'the Finished event' },
    );
    assert.deepEqual(events[0], { event: 'Started', data: { contentLength: bytes.length } });
    const progress = events.slice(1, -1);
    assert.ok(progress.every((e) => e.event === 'Progress'));
    assert.equal(progress.reduce((n, e) => n + e.data.chunkLength, 0), bytes.length);
    assert.ok(readFileSync(appImage).equals(bytes), 'the AppImage was replaced');
    assert.equal(statSync(appImage).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(dirname(appImage)), ['Nolari_Zuvavez.AppImage']);
  });

  const REFUSED = [
    {
      what: 'signed with another key',
      signature: (f) => sign(f, { key: join(desktop.dirs.root, 'other.pem'), keyId: '0102030405060708' }),
      error: /Refusing to install the update: the package was signed with key 0807060504030201/,
    },
    {
      what: 'another key claiming the build key id',
      signature: (f) => sign(f, { key: join(desktop.dirs.root, 'other.pem') }),
      error: /Refusing to install the update: the signature does not match the package/,
    },
    {
      what: 'the signature of other bytes',
      signature: (f) => {
        const other = join(desktop.dirs.root, 'other.bin');
        writeFileSync(other, 'something else');
        return sign(other);
      },
      error: /Refusing to install the update: the signature does not match the package/,
    },
    { what: 'unsigned', signature: () => '', error: /Refusing to install the update: version 0.2.27 is not signed/ },
  ];

  for (const { what, signature, error } of REFUSED) {
    it(`refuses a package ${what} and leaves the AppImage as it was`, async () => {
      writeFileSync(
        join(desktop.dirs.root, 'other.pem'),
        '-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g\n-----END PRIVATE KEY-----\n',
      );
      publish(newProgram(), signature);
      const check = await main().invoke('plugin:updater|check', {});
      assert.ok(check.ok, JSON.stringify(check));
      const result = await main().exec(downloadAndInstall, check.ok.rid);
      assert.match(result.err ?? '', error);
      assert.equal(readFileSync(appImage, 'utf8'), OLD);
      assert.equal(statSync(appImage).mode & 0o777, 0o755);
      assert.deepEqual(readdirSync(dirname(appImage)), ['Nolari_Zuvavez.AppImage'], 'no package left beside it');
    });
  }

  it('download_and_install without a progress channel is refused', async () => {
    publish(newProgram(), (f) => sign(f));
    const check = await main().invoke('plugin:updater|check', {});
    const r = await main().invoke('plugin:updater|download_and_install', { rid: check.ok.rid });
    assert.match(r.err ?? '', /onEvent/);
    assert.equal(readFileSync(appImage, 'utf8'), OLD);
  });
});

describe('opener scope and process restart', { timeout: 240000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'trovik://localhost/index.html', '/etc/passwd']) {
    it(`open_url refuses ${url}`, async () => {
      assert.deepEqual(await desktop.page('main').invoke('plugin:opener|open_url', { url }), {
        err: `Not allowed to open url ${url}`,
      });
    });
  }

  it('restart starts the program again with its arguments, and it stays up', async () => {
    const old = desktop.appPid;
    const args = readFileSync(`/proc/${old}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1);
    // The answer may not make it back before the page goes away.
    desktop.page('main').invoke('plugin:process|restart').catch(() => {});
    await pollUntil(() => !isAlive(old), { timeout: 20000, what: 'the old process to end' });
    const successor = await pollUntil(
      () =>
        readdirSync('/proc')
          .filter((p) => /^\d+$/.test(p) && Number(p) !== old)
          .map(Number)
          .find((p) => exeOf(p) === desktop.binary && isAlive(p)),
      { timeout: 20000, what: 'the restarted program' },
    );
    try {
      const got = readFileSync(`/proc/${successor}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1);
      assert.deepEqual(got, args);
      // A successor that handed over to the dying instance would have exited by now.
      await sleep(3000);
      assert.ok(isAlive(successor), 'the restarted program is still running');
    } finally {
      await stopPids([successor]);
    }
  });
});
