// A bare `ws` server that answers "ping" the way the bridge does and, given a
// folder, saves the file of a "result" message the way the bridge's agent
// does (parse, decode the Base64, write a temporary file, rename). Run as a
// program it serves in a process of its own, as the app does: it prints its
// port, then serves until its standard input closes (the bench is done).
//
//   node bench/bridge/echo_server.mjs [FOLDER]
import { createRequire } from 'node:module';
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const { WebSocketServer } = createRequire(new URL('../package.json', import.meta.url))('ws');
const FILE_BLOCK = /```nolari-file\n(.*)\n```/s;

function saveResultFile(message, folder) {
  const file = JSON.parse(FILE_BLOCK.exec(message.result)[1]);
  const temporary = join(folder, `.${file.name}.part`);
  writeFileSync(temporary, Buffer.from(file.b64, 'base64'));
  renameSync(temporary, join(folder, file.name));
}

export async function echoServer(folder = null) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, maxPayload: 64 << 20 });
  await new Promise((res) => server.once('listening', res));
  server.on('connection', (ws) =>
    ws.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.type === 'ping') ws.send(JSON.stringify({ type: 'pong', v: 1 }));
      else if (message.type === 'result' && folder) saveResultFile(message, folder);
    }),
  );
  return server;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const server = await echoServer(process.argv[2] ?? null);
  process.stdout.write(`${server.address().port}\n`);
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
