// 1,000 sequential tools/call round trips of the everything server's echo
// tool: our stdio client against the SDK's Client over StdioClientTransport,
// in the same run. Goal: ours at most 1.1x the SDK's time.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const require = createRequire(new URL('../../tests/e2e/package.json', import.meta.url));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const SERVER = join(dirname(require.resolve('@modelcontextprotocol/server-everything/package.json')), 'dist', 'index.js');
const CALLS = 1000;
const [, , build = 'build'] = process.argv;

async function sdkMs() {
  const client = new Client({ name: 'bench', version: '1' });
  await client.connect(new StdioClientTransport({ command: 'node', args: [SERVER, 'stdio'], stderr: 'ignore' }));
  const began = performance.now();
  for (let i = 0; i < CALLS; ++i) await client.callTool({ name: 'echo', arguments: { message: 'hi' } });
  const ms = performance.now() - began;
  await client.close();
  return ms;
}

const oursMs = () => Number(execFileSync(join(build, 'bench', 'trovik-bench-mcp'), [SERVER, String(CALLS)], { encoding: 'utf8' }).trim());

// Alternate, so a machine that slows down mid-run hurts both sides alike.
const ours = [], sdk = [];
for (let round = 0; round < 3; ++round) {
  ours.push(oursMs());
  sdk.push(await sdkMs());
}
const best = (xs) => Math.min(...xs);
console.log(
  `mcp echo x${CALLS}: ours ${best(ours).toFixed(0)} ms, SDK client ${best(sdk).toFixed(0)} ms, ratio ${(best(ours) / best(sdk)).toFixed(2)}x (goal <= 1.1x)`,
);
