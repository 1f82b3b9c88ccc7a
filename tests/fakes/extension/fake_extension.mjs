// Plays the Nolari Tessor browser extension against the desktop's bridge:
// a real WebSocket client (npm "ws") on 127.0.0.1 with a chosen Origin. It
// records every message it receives, pairs by code or by account proof, and
// answers "delegate" from a script of progress and result messages.
import { createRequire } from 'node:module';

// "ws" is installed with the end-to-end tests' packages.
const WebSocket = createRequire(new URL('../../e2e/package.json', import.meta.url))('ws');

const BRIDGE_PORTS = [47821, 47822, 47823, 47824, 47825];

export class FakeExtension {
  constructor(ws) {
    this.ws = ws;
    this.received = [];
    this.waiters = [];
    // Per delegated task, in order: [{after_ms, send: {...}}]; `id` is filled in.
    this.delegateScript = [];
    this.closed = new Promise((resolve) => ws.once('close', resolve));
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      let message;
      try {
        message = JSON.parse(data.toString());
      } catch {
        return;
      }
      this.received.push(message);
      if (message.type === 'delegate') this.#answerDelegate(message);
      for (const w of [...this.waiters]) if (w.match(message)) w.resolve(message);
      this.waiters = this.waiters.filter((w) => !w.match(message));
    });
  }

  // Opens a connection to `port` (or the first bridge port that answers).
  // `generateMask` is handed to "ws" (it fills each frame's masking key);
  // `autoPong: false` plays a browser that is gone without closing (it
  // answers no ping).
  static async connect({ port, origin = 'chrome-extension://abcdefghijklmnop', headers = {}, generateMask,
    autoPong = true } = {}) {
    const ports = port ? [port] : BRIDGE_PORTS;
    let lastError;
    for (const p of ports) {
      try {
        const ws = await open(`ws://127.0.0.1:${p}/`, { origin, headers, generateMask, autoPong });
        const ext = new FakeExtension(ws);
        ext.port = p;
        return ext;
      } catch (e) {
        lastError = e;
      }
    }
    throw lastError;
  }

  send(message) {
    this.ws.send(typeof message === 'string' ? message : JSON.stringify(message));
  }
  sendBinary(bytes) {
    this.ws.send(bytes, { binary: true });
  }
  ping(payload) {
    return new Promise((resolve) => {
      this.ws.once('pong', (data) => resolve(data.toString()));
      this.ws.ping(payload);
    });
  }

  // The first message (already received or coming) that matches.
  next(match, { timeout = 15000, after = 0 } = {}) {
    const test = typeof match === 'string' ? (m) => m.type === match : match;
    const seen = this.received.slice(after).find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no message matching ${match} within ${timeout} ms`)), timeout);
      this.waiters.push({ match: test, resolve: (m) => { clearTimeout(timer); resolve(m); } });
    });
  }
  of(type) {
    return this.received.filter((m) => m.type === type);
  }

  async hello(pairCode) {
    const mark = this.received.length;
    this.send({ type: 'hello', pairCode });
    return this.next('hello_ack', { after: mark });
  }
  async linkByProof(proof, exp = 0) {
    const ack = await this.hello('');
    const mark = this.received.length;
    this.send({ type: 'link_proof', proof, exp });
    return { ack, result: await this.next('link_result', { after: mark, timeout: 20000 }) };
  }

  #answerDelegate(message) {
    const steps = this.delegateScript.shift();
    if (!steps) return;
    let at = 0;
    for (const step of steps) {
      at += step.after_ms ?? 0;
      setTimeout(() => {
        if (this.ws.readyState === WebSocket.OPEN) this.send({ ...step.send, id: message.id });
      }, at);
    }
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

function open(url, { origin, headers, generateMask, autoPong }) {
  return new Promise((resolve, reject) => {
    const options = { headers, autoPong };
    if (generateMask) options.generateMask = generateMask;
    if (origin !== null) options.origin = origin;
    const ws = new WebSocket(url, options);
    ws.once('open', () => resolve(ws));
    ws.once('error', reject);
    ws.once('unexpected-response', (_req, res) => {
      let body = '';
      res.on('data', (c) => (body += c));
      res.on('end', () => reject(Object.assign(new Error(`refused ${res.statusCode}`), { status: res.statusCode, body })));
    });
  });
}

// A file block as the extension puts one inside a text.
export function fileBlock({ name, path = '', bytes, b64 }) {
  return '```nolari-file\n' + JSON.stringify({ name, path, bytes, b64 }) + '\n```\n';
}
