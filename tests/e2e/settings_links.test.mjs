// The Skills, Tools & MCP, Agent API and Browser link pages and the agents
// view's hand-off cards in the real program, driven with clicks and keys,
// against the real commands, a scripted model on the fake backend, the fake
// browser extension and a real MCP client. Screenshots go to
// <build>/e2e-artifacts/settings/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import webdriver from 'selenium-webdriver';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { FakeExtension } from '../fakes/extension/fake_extension.mjs';
import { call, later, runAgent, say, stepBodies } from './harness/agent.mjs';
import { clipboard } from './harness/clients.mjs';
import {
  click,
  figuresDrawn,
  openAgentsView,
  realClick,
  screenshot,
  showSettingsPage,
  typeInto,
  useSignedInPages,
  valueOf,
  waitText,
} from './harness/pages.mjs';
import { holdPorts } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';

const { Key } = webdriver;
const require = createRequire(import.meta.url);
const FS_SERVER = join(dirname(require.resolve('@modelcontextprotocol/server-filesystem/package.json')), 'dist', 'index.js');
const shot = (desktop, name) => screenshot(desktop, 'settings', name);

// In the page: the text of the first element the CSS selector finds.
const textOf = (css) => document.querySelector(css)?.textContent ?? null;

// In the page: presses "Stop this handoff" on the card with that title.
function stopHandoff(title) {
  const card = [...document.querySelectorAll('[data-testid="handoff"]')].find((c) => c.textContent.includes(title));
  [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Stop this handoff').click();
  return true;
}

// The URL and token the Claude Code snippet names.
function fromClaudeSnippet(text) {
  const m = /^claude mcp add --transport http nolari (\S+) --header "Authorization: Bearer (\S+)"$/.exec(text);
  assert.ok(m, text);
  return { url: m[1], token: m[2] };
}

async function mcpClient({ url, token }) {
  const client = new Client({ name: 'e2e-settings', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  return client;
}

const post = (url, token) => fetch(url, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: '{}' });

describe('the Skills, Tools & MCP, Agent API and Browser link pages and the hand-offs', { timeout: 480000 }, () => {
  let desktop, backend;
  const app = useSignedInPages();
  before(() => ({ desktop, backend } = app));
  const { store, script, main, invoke } = app;
  const readStore = (name) => JSON.parse(readFileSync(store(name), 'utf8'));

  describe('Skills', () => {
    const fields = {
      name: 'input[placeholder="Name, e.g. weekly-report"]',
      when: 'input[placeholder="When to use it (one line)"]',
      steps: 'textarea[placeholder^="Steps, e.g."]',
    };
    const fill = async (values) => {
      for (const [key, css] of Object.entries(fields)) await typeInto(desktop, css, values[key], { clear: true });
    };
    const formValues = async () => Object.fromEntries(await Promise.all(Object.entries(fields).map(async ([k, css]) => [k, await valueOf(desktop, css)])));
    // Each card's name line: the name, and "yours" on the user's own.
    const cardNames = () =>
      main().exec(() => [...document.querySelectorAll('[data-testid="skill"] button[aria-expanded]')].map((b) => b.firstElementChild.textContent));

    it('refusals keep the form and show the native sentence', async () => {
      await showSettingsPage(desktop, 'Skills');
      await pollUntil(async () => (await cardNames()).includes('word-document'), { what: 'the built-in skills' });
      const cases = [
        { name: 'word-document', steps: '1. Write the report and save it.', refusal: '"word-document" is a built-in skill; pick another name.' },
        { name: 'zq-short', steps: '  1. Do it.   ', refusal: "The skill's steps are empty or too short to be useful." },
      ];
      for (const c of cases) {
        const typed = { name: c.name, when: 'When the weekly numbers are due', steps: c.steps };
        await fill(typed);
        await click(desktop, 'Add skill');
        await waitText(desktop, c.refusal);
        assert.deepEqual(await formValues(), typed, c.name);
      }
      assert.equal(existsSync(store('skills/zq-short')), false);
    });

    it('Add skill writes SKILL.md and shows the card as yours; its delete removes the folder', async () => {
      await fill({ name: 'zq-weekly-report', when: 'When the weekly numbers are due', steps: `1. Open the sales sheet.${Key.ENTER}2. Mail the totals.` });
      await click(desktop, 'Add skill');
      await pollUntil(async () => (await cardNames()).includes('zq-weekly-reportyours'), { what: 'the new card' });
      assert.deepEqual(await formValues(), { name: '', when: '', steps: '' });
      assert.equal(
        readFileSync(store('skills/zq-weekly-report/SKILL.md'), 'utf8'),
        '---\nname: zq-weekly-report\ndescription: "When the weekly numbers are due"\n---\n1. Open the sales sheet.\n2. Mail the totals.\n',
      );
      assert.equal((await invoke('skills_list')).find((s) => s.name === 'zq-weekly-report')?.user, true);
      const builtIns = await main().exec(() => [...document.querySelectorAll('[data-testid="skill"]')].filter((c) => c.querySelector('[aria-label^="Delete "]')).length);
      assert.equal(builtIns, 1, 'only the user skill can be deleted');

      await main().exec(() => {
        [...document.querySelectorAll('[data-testid="skill"] button[aria-expanded]')].find((b) => b.textContent.startsWith('zq-weekly-report')).click();
        return true;
      });
      await waitText(desktop, '2. Mail the totals.');
      await shot(desktop, 'skills');
      await click(desktop, 'Delete zq-weekly-report');
      await pollUntil(async () => !(await cardNames()).includes('zq-weekly-reportyours'), { what: 'the card to go' });
      assert.equal(existsSync(store('skills/zq-weekly-report')), false);
    });
  });

  describe('Tools & MCP', () => {
    it('a server saved through the page is named by the next run\'s mcp_search', async () => {
      const editor = 'textarea[aria-label="MCP servers JSON"]';
      const folder = join(desktop.dirs.home, 'zq-notes');
      mkdirSync(folder, { recursive: true });
      await showSettingsPage(desktop, 'Tools & MCP');
      const servers = { mcpServers: { 'zq-files': { command: 'node', args: [FS_SERVER, folder] } } };
      await typeInto(desktop, editor, JSON.stringify(servers), { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 1 server(s). MCP tools load next time the agent runs.');

      await script(say('Nothing to load.', { times: 0 }));
      const run = await runAgent(desktop, 'say hello', { source: 'mcp-check' });
      assert.equal(run.ok?.text, 'Nothing to load.', JSON.stringify(run));
      const search = (await stepBodies(backend)).at(-1).tools.find((t) => t.name === 'mcp_search');
      assert.match(search?.description ?? '', /^Connect to the user's MCP servers \(zq-files\)/);

      await typeInto(desktop, editor, '', { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 0 server(s).');
    });
  });

  describe('Agent API', () => {
    const claudeSnippet = () => main().exec(textOf, '[data-snippet="claude"] pre');

    it('answers the copied token once switched on, lists the desktop tool when allowed, and retires a replaced token', async () => {
      await showSettingsPage(desktop, 'Agent API');
      await waitText(desktop, 'Allow other agents to use my browser');
      const before = await invoke('agent_api_info');
      assert.equal((await post(before.url, before.token)).status, 403);

      await click(desktop, 'Allow other agents to use my browser');
      await pollUntil(claudeSnippet, { what: 'the snippets' });
      await realClick(desktop, '[data-snippet="claude"] button');
      await pollUntil(() => main().exec(textOf, '[data-snippet="claude"] button').then((t) => t === 'Copied'), { what: 'Copied' });
      const shown = fromClaudeSnippet(await clipboard(desktop));
      assert.deepEqual(shown, { url: before.url, token: before.token });
      const cursor = JSON.parse(await main().exec(textOf, '[data-snippet="cursor"] pre'));
      assert.deepEqual(cursor, { mcpServers: { nolari: { url: before.url, headers: { Authorization: `Bearer ${before.token}` } } } });
      const browserOnly = await mcpClient(shown);
      assert.deepEqual(await browserOnly.ping(), {});
      assert.equal((await browserOnly.listTools()).tools.length, 6);
      await browserOnly.close();
      await pollUntil(() => main().exec(textOf, '[data-snippet="claude"] button').then((t) => t === 'Copy'), { what: 'Copy again' });

      await click(desktop, 'Allow desktop tasks');
      await pollUntil(async () => (await invoke('agent_api_info')).allow_zuvavez, { what: 'desktop tasks allowed' });
      const desk = await mcpClient(shown);
      const tools = (await desk.listTools()).tools.map((t) => t.name);
      assert.equal(tools.length, 7);
      assert.equal(tools.at(-1), 'zuvavez_task');
      await desk.close();
      await shot(desktop, 'agent-api');

      await click(desktop, 'New token');
      const renewed = await pollUntil(async () => {
        const s = fromClaudeSnippet(await claudeSnippet());
        return s.token !== shown.token && s;
      }, { what: 'the new token in the snippet' });
      assert.equal((await post(shown.url, shown.token)).status, 401);
      const fresh = await mcpClient(renewed);
      assert.deepEqual(await fresh.ping(), {});
      await fresh.close();

      await click(desktop, 'Allow other agents to use my browser');
      await pollUntil(async () => !(await invoke('agent_api_info')).enabled, { what: 'the API off' });
      assert.equal(await claudeSnippet(), null);
    });
  });

  describe('Browser link and the hand-offs', () => {
    let ext;
    const shownCode = () => main().exec(textOf, '[data-testid="pair-code"]');
    const linkTitle = () => main().exec(textOf, '[data-testid="link-title"]');
    const handoffs = () =>
      main().exec(() => [...document.querySelectorAll('[data-testid="handoff"]')].map((c) => ({ status: c.dataset.status, text: c.textContent })));
    const handoffStatus = async (title) => (await handoffs()).find((h) => h.text.includes(title))?.status;
    after(() => ext?.close());

    it('pairs with the shown code, New code replaces it, and the accept switch is stored', async () => {
      await showSettingsPage(desktop, 'Browser link');
      const code = await pollUntil(shownCode, { what: 'the pairing code' });
      assert.equal(code, readStore('bridge.json').pair_code);
      assert.equal(await linkTitle(), 'Browser not connected');
      ext = await FakeExtension.connect();
      assert.equal((await ext.hello(code)).paired, true);
      await pollUntil(async () => (await linkTitle()) === 'Linked and paired', { what: 'the tile to say linked' });
      await shot(desktop, 'browser-link');

      await click(desktop, 'New code');
      const renewed = await pollUntil(async () => ((await shownCode()) !== code ? shownCode() : false), { what: 'a new code' });
      assert.equal(renewed, readStore('bridge.json').pair_code);
      await pollUntil(async () => (await linkTitle()) === 'Connected - not paired yet', { what: 'the tile to say unpaired' });

      for (const accept of [false, true]) {
        await click(desktop, 'Accept tasks from the browser agent');
        await pollUntil(() => readStore('bridge.json').accept_tasks === accept, { what: `accept_tasks ${accept} in bridge.json` });
        // The switch follows the answer, which comes after the file is written.
        const shown = () => main().exec(() => document.querySelector('[aria-label="Accept tasks from the browser agent"]').getAttribute('aria-checked'));
        await pollUntil(async () => (await shown()) === String(accept), { what: `the switch at ${accept}` });
      }
      assert.equal((await ext.hello(renewed)).paired, true);
      await pollUntil(async () => (await linkTitle()) === 'Linked and paired', { what: 'linked again' });
    });

    it('a browser task that asks a confirmation shows "Needs you", and Allow lets its run go on', async () => {
      const doomed = join(desktop.dirs.home, 'zq-handoff');
      mkdirSync(doomed, { recursive: true });
      writeFileSync(join(doomed, 'old.txt'), 'old');
      await script(call(['run_command', { command: `rm -rf ${doomed}` }]), say('Removed the folder.', { times: 0 }));
      await main().exec(openAgentsView);
      await waitText(desktop, 'No handoffs yet');
      ext.send({ type: 'zuvavez_task', id: 'zq-h1', task: 'remove the zq-handoff folder' });
      await pollUntil(async () => (await handoffStatus('remove the zq-handoff folder')) === 'waiting', { timeout: 30000, what: 'the task to wait' });
      await waitText(desktop, 'Needs you');
      await waitText(desktop, '🔒 Risky command');
      await pollUntil(() => main().exec(figuresDrawn), { what: 'the two agent figures drawn' });
      await main().exec(() => (document.querySelector('[data-testid="handoff"]').scrollIntoView({ block: 'center' }), null));
      await shot(desktop, 'handoff-confirm');

      await click(desktop, 'Allow');
      const result = await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'zq-h1', { timeout: 60000 });
      assert.equal(result.ok, true, JSON.stringify(result));
      assert.equal(existsSync(doomed), false);
      await pollUntil(async () => (await handoffStatus('remove the zq-handoff folder')) === 'done', { what: 'the card to say done' });
      await waitText(desktop, 'Result · Removed the folder.');
      assert.equal(await main().exec(() => document.body.innerText.includes('🔒')), false);
    });

    it('Stop this handoff drops a queued task and stops a running one; Clear finished removes the finished ones', async () => {
      // Both run slots are held by slow steps. A stop ends a step at once, but
      // a step that answered before the stop lets its run go on to "Counted.":
      // the steps outlast what this test does before its stop even on a loaded
      // machine, where a screenshot and three waits can take more than 6 s.
      const slow = later(call(['recall', { query: 'zq' }]), 20000);
      await script(slow, slow, say('Counted.', { times: 0 }));
      for (const id of ['zq-h2', 'zq-h3', 'zq-h4']) ext.send({ type: 'zuvavez_task', id, task: `count the files of ${id}` });
      await pollUntil(async () => (await handoffStatus('count the files of zq-h4')) === 'queued', { timeout: 30000, what: 'the third task queued' });
      await pollUntil(async () => (await handoffStatus('count the files of zq-h2')) === 'running', { what: 'the first task to run' });
      await waitText(desktop, 'Queued #1');
      await shot(desktop, 'handoffs');

      await main().exec(stopHandoff, 'count the files of zq-h4');
      const dropped = await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'zq-h4');
      assert.equal(dropped.error, 'Cancelled before it started.');
      // The native side records a task dropped from the queue as failed, with the reason.
      await pollUntil(async () => (await handoffStatus('count the files of zq-h4')) === 'failed', { what: 'the card to end' });
      await waitText(desktop, 'Cancelled before it started.');

      // A stopped run ends with its stop text, as a finished task.
      await main().exec(stopHandoff, 'count the files of zq-h2');
      const stopped = await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'zq-h2', { timeout: 60000 });
      assert.match(stopped.result ?? '', /^⏹ Stopped at your request\./, JSON.stringify(stopped));
      const counted = await ext.next((m) => m.type === 'zuvavez_result' && m.id === 'zq-h3', { timeout: 60000 });
      assert.equal(counted.result, 'Counted.');
      await pollUntil(async () => (await handoffs()).every((h) => h.status === 'done' || h.status === 'failed'), { what: 'every card finished' });
      assert.equal(await main().exec(() => document.body.innerText.includes('Stop this handoff')), false);

      await click(desktop, 'Clear finished');
      await waitText(desktop, 'No handoffs yet');
      assert.deepEqual(await invoke('link_tasks'), []);
    });
  });
});

describe('the Agent API page with every port taken', { timeout: 120000 }, () => {
  let desktop, holders;
  before(async () => {
    holders = await holdPorts([47830, 47831, 47832, 47833, 47834]);
  });
  const app = useSignedInPages();
  before(() => ({ desktop } = app));
  after(() => holders?.forEach((h) => h.close()));

  it('shows the port warning, and the snippets name 47830', async () => {
    await showSettingsPage(desktop, 'Agent API');
    await click(desktop, 'Allow other agents to use my browser');
    await waitText(desktop, 'The local port could not be opened (all of 47830-47834 are busy).');
    const snippet = await desktop.page('main').exec(textOf, '[data-snippet="claude"] pre');
    assert.equal(fromClaudeSnippet(snippet).url, 'http://127.0.0.1:47830/mcp');
    await shot(desktop, 'agent-api-ports');
  });
});
