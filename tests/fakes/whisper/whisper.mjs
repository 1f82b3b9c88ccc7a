// The hosted Whisper service on 127.0.0.1: multipart uploads parsed by
// busboy, every part and clip logged, replies played from a script.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../e2e/package.json', import.meta.url));
const busboy = require('busboy');

export const WHISPER_PORT = 47920;

// `script`: [{status, body, times}] played in order (times 0 = for ever);
// with nothing left a clip gets 200 {text: ''}.
export function startWhisper(script = [], port = WHISPER_PORT) {
  const requests = [];
  let replies = script.map((r) => ({ times: 1, ...r }));
  const server = createServer((req, res) => {
    const entry = { method: req.method, url: req.url, headers: req.headers, fields: {}, files: [], at: Date.now() };
    requests.push(entry);
    const answer = () => {
      const reply = replies[0] ?? { status: 200, body: { text: '' }, times: 0 };
      if (reply.times > 0 && --reply.times === 0) replies.shift();
      res.writeHead(reply.status, { 'Content-Type': 'application/json' });
      res.end(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body));
    };
    let parser;
    try {
      parser = busboy({ headers: req.headers });
    } catch (e) {
      entry.error = String(e);
      return answer();
    }
    parser.on('field', (name, value) => (entry.fields[name] = value));
    parser.on('file', (name, stream, info) => {
      const chunks = [];
      stream.on('data', (c) => chunks.push(c));
      stream.on('end', () => entry.files.push({ name, filename: info.filename, mimeType: info.mimeType, data: Buffer.concat(chunks) }));
    });
    parser.on('error', (e) => {
      entry.error = String(e);
      answer();
    });
    parser.on('close', answer);
    req.pipe(parser);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () =>
      resolve({
        requests: () => requests,
        script(next) {
          replies = next.map((r) => ({ times: 1, ...r }));
        },
        stop: () => new Promise((r) => server.close(() => r())),
      }),
    );
  });
}
