#!/usr/bin/env node
// A scripted MCP server speaking JSON-RPC 2.0 over standard streams (one
// message a line) or over HTTP POST on 127.0.0.1, with the misbehaviours
// a client must survive. The script is a JSON file named by the first
// argument; every request it sees is appended to `log` as one JSON line.
import fs from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';

const script = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const tools = script.tools ?? [{ name: 'echo', description: 'Echo the arguments back', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } }];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (script.pidFile) fs.writeFileSync(script.pidFile, String(process.pid));
for (const line of script.stderrAtStart ?? []) process.stderr.write(line + '\n');

function note(message, extra = {}) {
  if (script.log) fs.appendFileSync(script.log, JSON.stringify({ method: message.method ?? null, id: message.id ?? null, params: message.params ?? null, pid: process.pid, ...extra }) + '\n');
}

function page(params) {
  const at = Number(params?.cursor ?? 0);
  const pages = script.pageForever ? Infinity : (script.pages ?? 1);
  const result = { tools: script.toolsMember === 'missing' ? undefined : (script.toolsMember === 'string' ? 'nope' : tools.map((t) => (t.name && typeof t.name === 'string' && pages > 1 ? { ...t, name: `${t.name}_${at}` } : t))) };
  if (at + 1 < pages) result.nextCursor = String(at + 1);
  return result;
}

// The reply's result, or { error } for a JSON-RPC error, or null for none.
async function answer(message) {
  const { method, params } = message;
  if (script.delayMs?.[method]) await sleep(script.delayMs[method]);
  if (script.exitOn === method) {
    for (const line of script.stderrBeforeExit ?? []) process.stderr.write(line + '\n');
    setTimeout(() => process.exit(3), 20);
    return null;
  }
  if (method === 'initialize') {
    if (script.initializeError) return { error: script.initializeError };
    return { result: { protocolVersion: '2025-03-26', capabilities: { tools: {} }, serverInfo: { name: 'fake', version: '1' } } };
  }
  if (method === 'tools/list') return { result: page(params) };
  if (method === 'tools/call') {
    // Raw bytes, so a test can send what is not UTF-8.
    if (script.stderrOnCallBase64) process.stderr.write(Buffer.from(script.stderrOnCallBase64, 'base64'));
    const name = params?.name;
    if (script.callResults?.[name]) return { result: script.callResults[name] };
    if (script.callErrors?.[name]) return { error: script.callErrors[name] };
    return { result: { content: [{ type: 'text', text: JSON.stringify(params?.arguments ?? null) }] } };
  }
  if (method === 'ping') return { result: {} };
  return { error: { code: -32601, message: `method not found: ${method}` } };
}

// A reply written as given (with "{id}" standing for the request's id): text
// no JSON library here would write, such as nesting deeper than its stack.
function rawReply(message) {
  return script.rawReplies[message.method].replaceAll('{id}', JSON.stringify(message.id));
}

// `hugeReplies[method]`: before its reply, a line (stdio) or instead of it a
// body (HTTP) of that many bytes, or one that never ends ("endless").
const hugeChunk = 'x'.repeat(1 << 20);
async function writeHuge(size, write) {
  for (let left = size === 'endless' ? Infinity : size; left > 0; left -= hugeChunk.length)
    if (!(await write(left >= hugeChunk.length ? hugeChunk : hugeChunk.slice(0, left)))) return false;
  return true;
}

function reply(id, a) {
  return a.error ? { jsonrpc: '2.0', id, error: a.error } : { jsonrpc: '2.0', id, result: a.result };
}

async function serveStdio() {
  const out = (v) => process.stdout.write((typeof v === 'string' ? v : JSON.stringify(v)) + '\n');
  const rl = readline.createInterface({ input: process.stdin });
  for await (const line of rl) {
    let message;
    try { message = JSON.parse(line); } catch { continue; }
    note(message);
    if (message.id === undefined) continue;
    for (const l of script.stdoutBefore ?? []) out(l);
    if (script.otherIds) {
      out({ jsonrpc: '2.0', id: String(message.id), result: {} });
      out({ jsonrpc: '2.0', id: message.id + 1000, result: {} });
      out({ jsonrpc: '2.0', id: message.id + 0.5, result: {} });
      out({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info' } });
      out({ jsonrpc: '2.0', id: 99, method: 'roots/list' });
    }
    if (script.junkOnly?.includes(message.method)) { out('not json at all'); continue; }
    if (script.rawReplies?.[message.method]) { out(rawReply(message)); continue; }
    if (script.hugeReplies?.[message.method]) {
      const write = (chunk) => new Promise((done) => process.stdout.write(chunk, (e) => done(!e)));
      if (!(await writeHuge(script.hugeReplies[message.method], write))) process.exit(0);
      process.stdout.write('\n');
    }
    const a = await answer(message);
    if (a) out(reply(message.id, a));
  }
}

function serveHttp() {
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', async () => {
      let message;
      try { message = JSON.parse(body); } catch { res.writeHead(400).end('bad json'); return; }
      note(message, { sessionId: req.headers['mcp-session-id'] ?? null, authorization: req.headers.authorization ?? null, accept: req.headers.accept ?? null });
      const headers = {};
      if (script.sessionId) headers['Mcp-Session-Id'] = script.sessionId;
      if (script.status401?.includes(message.method)) {
        const body = script.status401BodyBase64 ? Buffer.from(script.status401BodyBase64, 'base64') : (script.status401Body ?? 'unauthorized');
        res.writeHead(401, headers).end(body);
        return;
      }
      if (message.id === undefined) {
        res.writeHead(script.notificationStatus ?? 202, headers).end();
        return;
      }
      if (script.empty202?.includes(message.method)) { res.writeHead(202, headers).end(); return; }
      if (script.rawReplies?.[message.method]) {
        res.writeHead(200, { ...headers, 'Content-Type': 'application/json' }).end(rawReply(message));
        return;
      }
      if (script.hugeReplies?.[message.method]) {
        res.writeHead(200, { ...headers, 'Content-Type': 'application/json' });
        const write = (chunk) => new Promise((done) => (res.destroyed ? done(false) : res.write(chunk, (e) => done(!e))));
        if (await writeHuge(script.hugeReplies[message.method], write)) res.end();
        return;
      }
      const a = await answer(message);
      const r = reply(message.id, a ?? { result: null });
      if (script.sse) {
        headers['Content-Type'] = 'text/event-stream';
        res.writeHead(200, headers);
        res.end(`event: message\ndata: ${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/progress', params: {} })}\n\ndata: ${JSON.stringify(r)}\n\n`);
      } else {
        headers['Content-Type'] = 'application/json';
        res.writeHead(200, headers);
        res.end(JSON.stringify(script.batch ? [{ jsonrpc: '2.0', id: 0, result: {} }, r] : r));
      }
    });
  });
  server.listen(0, '127.0.0.1', () => {
    // Renamed into place, so a reader never sees the file empty.
    fs.writeFileSync(`${script.portFile}.tmp`, String(server.address().port));
    fs.renameSync(`${script.portFile}.tmp`, script.portFile);
  });
}

if (script.transport === 'http') serveHttp(); else serveStdio();
