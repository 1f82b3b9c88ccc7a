// A fake release server on 127.0.0.1: serves the files of a folder.
//
//   node release_feed.mjs --dir DIR [--port N]    prints "listening <port>"
//   import { startReleaseFeed } from './release_feed.mjs'
//
// GET /<path> answers DIR/<path>. In .json files "{{base}}" becomes
// "http://127.0.0.1:<port>", so a feed can point at packages beside it.
// "?chunked" sends the body without a Content-Length; a file named
// "<path>.status" holding a number answers that HTTP status instead.
// Each request is appended to DIR/requests.log as "GET /path".
import { appendFileSync, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

export function startReleaseFeed({ dir, port = 0 }) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    appendFileSync(join(dir, 'requests.log'), `${req.method} ${url.pathname}\n`);
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, '');
    if (rel.startsWith('..') || req.method !== 'GET') {
      res.writeHead(400).end();
      return;
    }
    const file = join(dir, rel);
    if (existsSync(file + '.status')) {
      res.writeHead(Number(readFileSync(file + '.status', 'utf8').trim()), { 'Content-Type': 'text/plain' });
      res.end('fake failure');
      return;
    }
    if (!existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    let body = readFileSync(file);
    const json = file.endsWith('.json');
    if (json) body = Buffer.from(body.toString('utf8').replaceAll('{{base}}', `http://127.0.0.1:${server.address().port}`));
    const headers = { 'Content-Type': json ? 'application/json' : 'application/octet-stream' };
    if (url.searchParams.has('chunked')) {
      res.writeHead(200, headers);
      // Several writes, so the client sees a stream of unknown length.
      const step = Math.max(1, Math.ceil(body.length / 4));
      for (let i = 0; i < body.length; i += step) res.write(body.subarray(i, i + step));
      res.end();
    } else {
      res.writeHead(200, { ...headers, 'Content-Length': body.length });
      res.end(body);
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () =>
      resolve({ port: server.address().port, close: () => new Promise((done) => server.close(done)) }),
    );
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const arg = (name) => {
    const i = process.argv.indexOf(name);
    return i > 0 ? process.argv[i + 1] : undefined;
  };
  const dir = arg('--dir');
  if (!dir) {
    console.error('usage: release_feed.mjs --dir DIR [--port N]');
    process.exit(2);
  }
  const { port } = await startReleaseFeed({ dir, port: Number(arg('--port') ?? 0) });
  process.stdout.write(`listening ${port}\n`);
  // Ends with its parent: a closed stdin means the test is gone.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
