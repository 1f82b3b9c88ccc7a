// Local files for pages: the address the page helper builds, what the page's
// CSP lets reach it, and what the loopback file server refuses to the page and
// to anyone else on the machine. Serving, ranges and media of allowed files
// are covered by the native tests (tests/unit/platform); a file the browser's
// fs_file_info put on the list is served in file_browser.test.mjs.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { LABELS } from './harness/window_table.mjs';

// A 1×1 PNG: were it served, the page's <img> would load it.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{64})\/(.+)$/;

// A GET straight to the server, with the headers we choose (Host included).
function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

// What an <img>, a <video> and an <iframe> of the page make of `url`, and the
// CSP violations they raise.
function loadInPage(url) {
  return new Promise((resolve) => {
    const violations = [];
    const onViolation = (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    document.addEventListener('securitypolicyviolation', onViolation);
    const results = {};
    const made = [];
    const finish = () => {
      document.removeEventListener('securitypolicyviolation', onViolation);
      for (const el of made) el.remove();
      resolve({ ...results, violations });
    };
    const settle = (key, value) => {
      if (key in results) return;
      results[key] = value;
      // A little longer, for a violation reported after the element's event.
      if (Object.keys(results).length === 3) setTimeout(finish, 300);
    };
    const add = (el) => {
      el.style.display = 'none';
      document.body.appendChild(el);
      made.push(el);
      return el;
    };
    const img = add(new Image());
    img.onload = () => settle('img', 'load');
    img.onerror = () => settle('img', 'error');
    img.src = url;
    const video = add(document.createElement('video'));
    video.muted = true;
    video.preload = 'auto';
    video.oncanplay = () => settle('video', 'canplay');
    video.onerror = () => settle('video', 'error');
    video.src = url;
    const frame = add(document.createElement('iframe'));
    frame.onload = () => settle('frame', 'load');
    frame.src = url;
    setTimeout(() => {
      for (const key of ['img', 'video', 'frame']) settle(key, 'nothing');
    }, 10000);
  });
}

describe('local files for pages', { timeout: 240000 }, () => {
  let desktop;
  let files;
  before(async () => {
    desktop = await startDesktop();
    const { home, config } = desktop.dirs;
    files = {
      unlisted: join(home, 'photo.png'),
      missing: join(home, 'none.png'),
      config: join(config, 'trovik', 'picture.png'),
      configFolder: join(config, 'trovik'),
      linkToConfig: join(home, 'link.png'),
      escape: join(home, 'pictures', '..', 'photo.png'),
    };
    mkdirSync(join(config, 'trovik'), { recursive: true });
    mkdirSync(join(home, 'pictures'), { recursive: true });
    writeFileSync(files.unlisted, PNG);
    writeFileSync(files.config, PNG);
    symlinkSync(files.config, files.linkToConfig);
  });
  after(() => desktop?.stop());

  const urlOf = (label, path) => desktop.page(label).exec((p) => window.__TROVIK__.core.convertFileSrc(p), path);

  it('every window builds the same loopback address, with a secret, for an encoded absolute path', async () => {
    const path = join(desktop.dirs.home, 'a b#?€.png');
    const bases = new Set();
    for (const label of LABELS) {
      const url = await urlOf(label, path);
      const m = ADDRESS.exec(url);
      assert.ok(m, `${label} built ${url}`);
      assert.equal(decodeURIComponent(m[3]), path, label);
      assert.ok(!m[3].includes('/'), `${label}: the path is one encoded segment`);
      bases.add(url.slice(0, url.length - m[3].length));
    }
    assert.equal(bases.size, 1, [...bases].join(' '));
  });

  it('refuses what is not on the list, to the page and to a direct request, ranges too', async () => {
    const cases = [
      ['an unlisted file', files.unlisted, 403],
      ['a missing unlisted file (its absence is not told)', files.missing, 403],
      ['a file in the config folder', files.config, 403],
      ['the config folder itself', files.configFolder, 403],
      ['a link into the config folder', files.linkToConfig, 403],
      ['an unlisted file reached through ..', files.escape, 403],
    ];
    for (const [what, path, status] of cases) {
      const url = await urlOf('main', path);
      const direct = await get(url);
      assert.equal(direct.status, status, what);
      assert.ok(!direct.body.includes(PNG), `${what}: no file bytes`);
      const ranged = await get(url, { Range: 'bytes=0-7' });
      assert.equal(ranged.status, status, `${what}, with a range`);
      assert.equal(ranged.headers['content-range'], undefined, `${what}, with a range`);

      const seen = await desktop.page('main').exec(loadInPage, url);
      assert.equal(seen.img, 'error', `${what}: <img>`);
      assert.equal(seen.video, 'error', `${what}: <video>`);
      // The navigation guard lets a frame reach the server; it shows the refusal.
      assert.equal(seen.frame, 'load', `${what}: <iframe>`);
      // Refused by the server, not by the page's CSP: the page may ask.
      assert.deepEqual(seen.violations, [], `${what}: CSP violations`);
    }
  });

  it('answers only requests that carry the secret and name the loopback address', async () => {
    const url = await urlOf('main', files.unlisted);
    const [, port, secret, encoded] = ADDRESS.exec(url);
    const other = secret.replace(/^./, (c) => (c === '0' ? '1' : '0'));
    const cases = [
      ['another secret', `http://127.0.0.1:${port}/${other}/${encoded}`, {}, 404],
      ['no secret', `http://127.0.0.1:${port}/${encoded}`, {}, 404],
      ['the secret alone', `http://127.0.0.1:${port}/${secret}/`, {}, 403],
      ['another host name (a rebound DNS name)', url, { Host: `files.example:${port}` }, 403],
    ];
    for (const [what, target, headers, status] of cases) {
      const r = await get(target, headers);
      assert.equal(r.status, status, what);
      assert.ok(!r.body.includes(PNG), `${what}: no file bytes`);
    }
  });
});
