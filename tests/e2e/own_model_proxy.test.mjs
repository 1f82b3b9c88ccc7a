// The model server's bearer-key proxy, run with python3 on loopback in front
// of a small upstream, driven with curl.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, stopPids, freePort } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';

const proxyPy = resolve(dirname(fileURLToPath(import.meta.url)), '../../src/kaggle_model/script/proxy.py');
const KEY = 'k'.repeat(64);

describe('model server proxy', { timeout: 60000 }, () => {
  let dir, upstream, proxy, port;
  const seen = [];
  // Asynchronous: the upstream answers from this same process.
  const run = async (...args) => (await promisify(execFile)('curl', args, { encoding: 'utf8' })).stdout;
  const curl = (...args) => run('-s', '-o', '/dev/null', '-w', '%{http_code}', ...args);
  const lastUse = () => join(dir, 'last_request');

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'trovik-proxy-'));
    upstream = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        seen.push({ method: req.method, url: req.url, type: req.headers['content-type'], auth: req.headers.authorization, body });
        if (req.url === '/v1/chat/completions') {
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          res.write('data: 1\n\n');
          setTimeout(() => { res.write('data: 2\n\n'); res.end(); }, 300);
        } else {
          res.writeHead(201, { 'Content-Type': 'application/json' });
          res.end('{"models":[]}');
        }
      });
    });
    await new Promise((r) => upstream.listen(0, '127.0.0.1', r));
    port = await freePort();
    proxy = start('python3', [proxyPy], {
      env: { ...process.env, GATEWAY_TOKEN: KEY, PROXY_PORT: String(port),
        PROXY_UPSTREAM: `http://127.0.0.1:${upstream.address().port}`,
        PROXY_LAST_USE: lastUse(), PROXY_STOP_MARKER: join(dir, 'stop') },
    });
    await pollUntil(async () => (await curl(`http://127.0.0.1:${port}/health`)) === '200', { what: 'the proxy' });
  });
  after(async () => {
    await stopPids([proxy?.pid].filter(Boolean));
    upstream?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it('needs the key for every method and path but GET /health', async () => {
    const base = `http://127.0.0.1:${port}`;
    assert.equal(await run('-s', `${base}/health`), '{"ok": true}');
    for (const method of ['GET', 'POST', 'DELETE', 'PUT', 'PATCH', 'OPTIONS', 'PROPFIND'])
      for (const path of ['/api/tags', '/__shutdown', '/v1/chat/completions'])
        assert.equal(await curl('-X', method, `${base}${path}`), '401', `${method} ${path}`);
    assert.equal(await curl('-X', 'POST', `${base}/health`), '401');
    assert.equal(await curl('-H', 'Authorization: Bearer wrong', `${base}/api/tags`), '401');
    assert.equal(seen.length, 0, 'nothing unauthorised reached the model server');
    assert.ok(!existsSync(join(dir, 'stop')));

    assert.equal(await curl('-H', `Authorization: BEARER ${KEY}`, `${base}/api/tags?x=1`), '201');
    assert.equal(await curl('-H', `x-api-key: ${KEY}`, '-X', 'PUT', '-d', 'b', '-H', 'Content-Type: text/plain', `${base}/other`), '201');
    assert.deepEqual(seen.map((s) => [s.method, s.url, s.type, s.auth, s.body]), [
      ['GET', '/api/tags', 'application/json', undefined, ''],
      ['PUT', '/other', 'text/plain', undefined, 'b'],
    ]);
    assert.equal(await curl('-X', 'POST', '-H', `x-api-key: ${KEY}`, `${base}/__shutdown`), '200');
    assert.equal(readFileSync(join(dir, 'stop'), 'utf8'), 'stop');
  });

  it('answers a caller without the key before reading its body, and closes', async () => {
    // A head that promises 100 MB and sends none of it.
    const socket = connect(port, '127.0.0.1');
    socket.write('POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer wrong\r\nContent-Length: 100000000\r\n\r\n');
    let reply = '';
    socket.on('data', (d) => (reply += d));
    await new Promise((res, rej) => {
      socket.once('close', res);
      socket.once('error', rej);
      setTimeout(() => rej(new Error(`no close; got ${JSON.stringify(reply)}`)), 10000);
    });
    assert.match(reply, /^HTTP\/1\.1 401 /);
    assert.match(reply, /\r\nConnection: close\r\n/i);
  });

  it('streams answers chunk by chunk and counts use except probes', async () => {
    const base = `http://127.0.0.1:${port}`;
    rmSync(lastUse(), { force: true });
    await curl('-H', `x-api-key: ${KEY}`, `${base}/api/tags`);
    await curl(`${base}/health`);
    assert.ok(!existsSync(lastUse()), 'probes leave the idle clock alone');
    const out = await run('-sN', '-H', `Authorization: bearer ${KEY}`, '-d', '{}', '-w', '\n%{time_starttransfer} %{time_total}',
      `${base}/v1/chat/completions`);
    const [body, times] = [out.slice(0, out.lastIndexOf('\n')), out.slice(out.lastIndexOf('\n') + 1)];
    assert.equal(body, 'data: 1\n\ndata: 2\n\n');
    const [first, total] = times.split(' ').map(Number);
    assert.ok(total - first > 0.2, `the first chunk came before the end (${first} ${total})`);
    assert.ok(statSync(lastUse()).size > 0);
  });
});
