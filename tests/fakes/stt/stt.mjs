// The streaming speech-to-text service on 127.0.0.1 over TLS with the
// loopback test certificate: logs each connection's address, headers and
// frames; the test sends results, drops connections or lets them run.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../e2e/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

export const STT_PORT = 47921;
const tls = (name) => readFileSync(new URL(`../tls/${name}`, import.meta.url));

// `drops`: how many of the first connections are closed right after the upgrade.
export function startStt({ drops = 0, port = STT_PORT } = {}) {
  const connections = [];
  let dropsLeft = drops;
  const server = createServer({ cert: tls('loopback-cert.pem'), key: tls('loopback-key.pem') });
  const wss = new WebSocketServer({ server });
  wss.on('connection', (socket, req) => {
    const conn = { url: req.url, headers: req.headers, frames: [], texts: [], pings: 0, closed: false, socket, at: Date.now() };
    connections.push(conn);
    if (dropsLeft > 0) {
      dropsLeft--;
      socket.terminate();
      conn.closed = true;
      return;
    }
    socket.on('message', (data, binary) => {
      if (binary) conn.frames.push({ at: Date.now(), data: Buffer.from(data) });
      else {
        const text = data.toString();
        conn.texts.push(text);
        if (text.includes('CloseStream')) conn.closeStreamAt = Date.now();
      }
    });
    socket.on('ping', () => conn.pings++);
    socket.on('close', () => (conn.closed = true));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () =>
      resolve({
        connections: () => connections,
        current: () => connections.filter((c) => !c.closed && !c.frozen).at(-1),
        // Sends one message to the newest open connection.
        send(message) {
          const conn = connections.filter((c) => !c.closed && !c.frozen).at(-1);
          if (!conn) throw new Error('no open stt connection');
          conn.socket.send(typeof message === 'string' ? message : JSON.stringify(message));
        },
        dropNext(n) {
          dropsLeft = n;
        },
        // A service gone dead with its connection open: it reads nothing and
        // answers nothing (pings included) until thawed.
        freeze(conn) {
          conn.frozen = true;
          conn.socket._socket.pause();
        },
        thaw(conn) {
          conn.frozen = false;
          conn.socket._socket.resume();
        },
        stop: () =>
          new Promise((r) => {
            for (const c of wss.clients) c.terminate();
            wss.close();
            server.close(() => r());
          }),
      }),
    );
  });
}

// A "Results" message of one channel.
export const results = (channel, transcript, { isFinal = false, speechFinal = false } = {}) => ({
  type: 'Results',
  channel_index: [channel, 2],
  is_final: isFinal,
  speech_final: speechFinal,
  channel: { alternatives: [{ transcript }] },
});
