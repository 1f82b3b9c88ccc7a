// A bare `ws` server that answers "ping" the way the bridge does. Run as a
// program it serves in a process of its own, as the app does: it prints its
// port, then serves until its standard input closes (the bench is done).
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const { WebSocketServer } = createRequire(new URL('../../tests/e2e/package.json', import.meta.url))('ws');

export async function echoServer() {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((res) => server.once('listening', res));
  server.on('connection', (ws) =>
    ws.on('message', (data) => {
      if (JSON.parse(data.toString()).type === 'ping') ws.send(JSON.stringify({ type: 'pong', v: 1 }));
    }),
  );
  return server;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const server = await echoServer();
  process.stdout.write(`${server.address().port}\n`);
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
