// A fake realtime model service on 127.0.0.1 speaking the live message
// format: it records every connection (its URL and the JSON messages it
// received) and lets a test script its answers per connection.
import { WebSocketServer } from 'ws';
import { pollUntil } from './poll.mjs';

export async function startRealtime() {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  const connections = [];
  // Called with each new connection; by default every setup is accepted.
  let onConnect = (conn) => conn.onSetup(() => conn.send({ setupComplete: {} }));
  server.on('connection', (socket, request) => {
    const conn = {
      url: request.url,
      received: [],
      receivedAt: [],
      socket,
      closed: false,
      send: (message) => socket.send(JSON.stringify(message)),
      close: (code, reason) => socket.close(code, reason),
      // Waits for the first received message that matches.
      next: (match, what = 'a live message', timeout = 20000) =>
        pollUntil(() => conn.received.find((m, i) => i >= (conn.seen ?? 0) && match(m)) ?? false, { what, timeout }),
      onSetup: (fn) => { conn.setupHandler = fn; },
    };
    socket.on('message', (data) => {
      let message;
      try { message = JSON.parse(String(data)); } catch { return; }
      conn.received.push(message);
      conn.receivedAt.push(Date.now());
      if (message.setup && conn.setupHandler) conn.setupHandler(message);
    });
    socket.on('close', (code) => {
      conn.closed = true;
      conn.closeCode = code;
    });
    connections.push(conn);
    onConnect(conn);
  });
  const url = `ws://127.0.0.1:${server.address().port}/live`;
  return {
    url,
    connections,
    onConnect: (fn) => { onConnect = fn; },
    connection: (i, timeout = 20000) => pollUntil(() => connections[i] ?? false, { what: `live connection ${i}`, timeout }),
    reset: () => {
      connections.length = 0;
      onConnect = (conn) => conn.onSetup(() => conn.send({ setupComplete: {} }));
    },
    stop: () => new Promise((resolve) => {
      for (const c of connections) c.socket.terminate();
      server.close(() => resolve());
    }),
  };
}

// The live message shapes the service sends.
export const live = {
  text: (text) => ({ serverContent: { modelTurn: { parts: [{ text }] } } }),
  turnComplete: () => ({ serverContent: { turnComplete: true } }),
  calls: (...calls) => ({
    toolCall: { functionCalls: calls.map(([name, args], i) => ({ id: `call-${i + 1}`, name, args: args ?? {} })) },
  }),
  goAway: () => ({ goAway: { timeLeft: '1s' } }),
  handle: (newHandle) => ({ sessionResumptionUpdate: { newHandle, resumable: true } }),
};

// Kinds of what a connection received, for order checks.
export const kindOf = (m) =>
  m.setup ? 'setup'
    : m.realtimeInput?.video ? 'frame'
    : m.realtimeInput?.audio ? 'audio'
    : m.clientContent ? 'turn'
    : m.toolResponse ? 'toolResponse'
    : 'other';
