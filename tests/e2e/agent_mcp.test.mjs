// The user's MCP servers in agent runs, played by the reference filesystem
// server from npm started through a shell, so that the server is the app's
// grandchild: the search loads its tools, a call reads a file the test
// wrote, a second run reuses the same process, and quitting leaves none of
// its process group behind; a scripted server plays one that misbehaves.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { createRequire } from 'node:module';
import { call, say, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses, useSignedInApp } from './harness/agent.mjs';
import { descendantsOf, isAlive } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';

const require = createRequire(import.meta.url);
const FS_SERVER = join(dirname(require.resolve('@modelcontextprotocol/server-filesystem/package.json')), 'dist', 'index.js');
const FAKE_SERVER = new URL('../fakes/mcp/fake_mcp_server.mjs', import.meta.url).pathname;

const statOf = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
const groupOf = (pid) => Number(statOf(pid)[2]);
// Living members of a process group (a killed one may wait as a zombie for its reaper).
const inGroup = (pgid) =>
  readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        const stat = statOf(p);
        return Number(stat[2]) === pgid && stat[0] !== 'Z';
      } catch {
        return false;
      }
    });

describe('MCP servers in agent runs', { timeout: 180000 }, () => {
  let desktop, backend;
  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });

  it('a stdio server writing bytes that are not UTF-8 to its stderr serves every call of the run', async () => {
    const scriptFile = join(desktop.dirs.home, 'noisy-mcp.json');
    // "warn \xff\xfe odd bytes\n" on every call: a reader that gave up on the pipe would kill the server at its next write.
    writeFileSync(scriptFile, JSON.stringify({ stderrOnCallBase64: Buffer.from('warn \xff\xfe odd bytes\n', 'latin1').toString('base64') }));
    const servers = { mcpServers: { noisy: { command: 'node', args: [FAKE_SERVER, scriptFile] } } };
    const saved = await desktop.page('main').invoke('set_mcp_servers', { json: JSON.stringify(servers) });
    assert.equal(saved.ok, 'Saved 1 server(s).', JSON.stringify(saved));
    await backend.script([
      call(['mcp_search', { query: 'echo' }]),
      call(['mcp__noisy__echo', { text: 'one' }]),
      call(['mcp__noisy__echo', { text: 'two' }]),
      call(['mcp__noisy__echo', { text: 'three' }]),
      say('Echoed three times.'),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const run = await runAgent(desktop, 'echo three times', { source: 'mcp-noisy' });
    assert.equal(run.ok?.text, 'Echoed three times.', JSON.stringify(run));
    const bodies = await stepBodies(backend);
    const answers = [2, 3, 4].map((i) => functionResponses(bodies[i]).at(-1).response);
    assert.deepEqual(answers.map((a) => a.result ?? a.error), ['{"text":"one"}', '{"text":"two"}', '{"text":"three"}']);
  });

  it('loads, calls and keeps a stdio server, and quitting ends its group', async () => {
    const folder = join(desktop.dirs.home, 'notes');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'todo.txt'), 'buy oat milk\n');
    const servers = { mcpServers: { files: { command: 'sh', args: ['-c', `node '${FS_SERVER}' '${folder}'`] } } };
    const saved = await desktop.page('main').invoke('set_mcp_servers', { json: JSON.stringify(servers) });
    assert.equal(saved.ok, 'Saved 1 server(s).', JSON.stringify(saved));

    await backend.script([
      call(['mcp_search', { query: 'read text file' }]),
      call(['mcp__files__read_text_file', { path: join(folder, 'todo.txt') }]),
      say('It says buy oat milk.'),
      call(['mcp_search', { query: 'read text file' }]),
      say('Still there.'),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const first = await runAgent(desktop, 'what is in my todo note?', { source: 'mcp-1' });
    assert.equal(first.ok?.text, 'It says buy oat milk.', JSON.stringify(first));
    const bodies = await stepBodies(backend);
    assert.ok(bodies[0].tools.some((t) => t.name === 'mcp_search'));
    const loaded = bodies[1].tools.find((t) => t.name === 'mcp__files__read_text_file');
    assert.ok(loaded, JSON.stringify(bodies[1].tools.map((t) => t.name)));
    assert.match(loaded.description, /^\[MCP:files\] /);
    assert.equal(loaded.parameters.type, 'object');
    assert.equal(loaded.parameters.properties.path.type, 'string');
    const search = functionResponses(bodies[1]).at(-1).response;
    assert.match(search.servers[0], /^MCP 'files': connected, \d+ tool\(s\)$/);
    const read = functionResponses(bodies[2]).at(-1).response;
    assert.equal(read.result, 'buy oat milk', JSON.stringify(read));

    const server = () => descendantsOf(desktop.appPid).find((p) => (readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(FS_SERVER) && readFileSync(`/proc/${p}/cmdline`, 'utf8').startsWith('node')));
    const pid = await pollUntil(server, { what: 'the filesystem server under the app' });
    const pgid = groupOf(pid);
    assert.notEqual(pgid, groupOf(desktop.appPid));

    const second = await runAgent(desktop, 'is it still there?', { source: 'mcp-2' });
    assert.equal(second.ok?.text, 'Still there.', JSON.stringify(second));
    assert.equal(server(), pid);
    const again = functionResponses((await stepBodies(backend)).at(-1)).at(-1).response;
    assert.match(again.servers[0], /^MCP 'files': connected/);

    await desktop.page('main').invoke('quit_app').catch(() => null);
    await pollUntil(() => !isAlive(desktop.appPid), { timeout: 20000, what: 'the app to quit' });
    await pollUntil(() => inGroup(pgid).length === 0, { timeout: 10000, what: `no process left in group ${pgid}` });
  });
});
