// The Agent & safety, Memory and Tools & MCP pages and the agents view in the
// real program, driven with clicks and keys, against the real commands and a
// scripted model on the fake backend. Screenshots go to
// <build>/e2e-artifacts/settings/.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import webdriver from 'selenium-webdriver';
import {
  call,
  finishAgent,
  functionResponses,
  later,
  runAgent,
  say,
  startAgent,
  stepBodies,
} from './harness/agent.mjs';
import { click, figuresDrawn, openAgentsView, screenshot, showSettingsPage, typeInto, useSignedInPages, valueOf, waitText } from './harness/pages.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';

const { Key } = webdriver;
const shot = (desktop, name) => screenshot(desktop, 'settings', name);

describe('settings pages and the agents view', { timeout: 420000 }, () => {
  let desktop, backend;
  const app = useSignedInPages();
  before(() => ({ desktop, backend } = app));
  const { store, script, main, invoke } = app;
  const readStore = (name) => (existsSync(store(name)) ? JSON.parse(readFileSync(store(name), 'utf8')) : null);
  const guard = () => readStore('guard.json') ?? {};

  describe('Agent & safety', () => {
    const chooseMode = (title) =>
      main().exec((t) => {
        [...document.querySelectorAll('[role="radio"]')].find((r) => r.firstElementChild.textContent === t).click();
        return true;
      }, title);
    before(async () => {
      await showSettingsPage(desktop, 'Agent & safety');
      await pollUntil(() => main().exec(() => document.querySelector('textarea[aria-label="Always block"]')?.disabled === false), {
        what: 'the guard controls to be ready',
      });
    });

    it('a typed "Always block" line is stored trimmed, and a run that hits it is refused with the guard text', async () => {
      const css = 'textarea[aria-label="Always block"]';
      await typeInto(desktop, css, `${Key.ENTER}  run_command:*zq-deny*  `);
      await pollUntil(() => JSON.stringify(guard().deny) === '["run_command:*zq-deny*"]', { what: 'the rule in guard.json' });
      assert.equal(await valueOf(desktop, css), '\n  run_command:*zq-deny*  ');
      await waitText(desktop, 'Saved');
      await shot(desktop, 'agent-safety');

      await script(call(['run_command', { command: 'echo zq-deny-probe' }]), say('Blocked as asked.', { times: 0 }));
      const run = await runAgent(desktop, 'print the probe');
      assert.equal(run.ok?.text, 'Blocked as asked.', JSON.stringify(run));
      const [refused] = functionResponses((await stepBodies(backend))[1]);
      assert.match(refused.response.error, /^Blocked by the user's deny rule "run_command:\*zq-deny\*"\./);
    });

    it('Read-only keeps the other fields', async () => {
      const before = guard();
      await chooseMode('Read-only');
      await pollUntil(() => guard().mode === 'read_only', { what: 'read_only in guard.json' });
      assert.deepEqual(guard(), { ...before, mode: 'read_only' });
      await chooseMode('Standard');
      await pollUntil(() => guard().mode === 'standard', { what: 'standard in guard.json' });
    });

    it('only the confirmation turns unrestricted commands on', async () => {
      await click(desktop, 'Turn on…');
      await waitText(desktop, 'With this on, a mistaken or manipulated command can erase files');
      await shot(desktop, 'unrestricted-confirm');
      await sleep(800);
      assert.equal(guard().unrestricted, false);
      await click(desktop, 'I understand - turn it on');
      await pollUntil(() => guard().unrestricted === true, { what: 'unrestricted in guard.json' });
      await click(desktop, 'Turn off');
      await pollUntil(() => guard().unrestricted === false, { what: 'unrestricted off again' });
    });

    it('a new hook is stored once its command is typed', async () => {
      await main().exec(() => {
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Add hook').click();
        return true;
      });
      await sleep(800);
      await waitText(desktop, 'Saved');
      assert.deepEqual(guard().pre_tool, []);
      await typeInto(desktop, 'input[aria-label="Hook command"]', 'true');
      await pollUntil(() => guard().pre_tool?.length === 1, { what: 'the hook in guard.json' });
      assert.deepEqual(
        { tool: guard().pre_tool[0].tool, command: guard().pre_tool[0].command },
        { tool: 'run_command|edit_file|write_file', command: 'true' },
      );
      await click(desktop, 'Remove hook');
      await pollUntil(() => guard().pre_tool?.length === 0, { what: 'the hook removed' });
    });

    it('a job a run started is listed, shows its output and stops', async () => {
      await script(
        call(['job_start', { command: 'echo zq-job-started; sleep 1000', name: 'zq-job', wait_ms: 0 }]),
        say('Started.', { times: 0 }),
      );
      const run = await runAgent(desktop, 'start a job');
      assert.equal(run.ok?.text, 'Started.', JSON.stringify(run));
      await waitText(desktop, 'zq-job');
      await waitText(desktop, ' - 1 running.');
      await main().exec(() => {
        [...document.querySelectorAll('[data-testid="job"] button')].find((b) => b.textContent.startsWith('zq-job')).click();
        return true;
      });
      await pollUntil(() => main().exec(() => document.querySelector('[data-testid="job-output"]')?.textContent.includes('zq-job-started')), {
        what: 'the job output',
      });
      await main().exec(() => {
        document.querySelector('[data-testid="job-output"]').scrollIntoView({ block: 'center' });
        return true;
      });
      await shot(desktop, 'agent-jobs');
      await click(desktop, 'Stop');
      await pollUntil(async () => (await invoke('agent_jobs_list')).find((j) => j.name === 'zq-job')?.running === false, {
        what: 'the job to exit',
      });
      await waitText(desktop, 'exit ');
    });
  });

  describe('Memory', () => {
    const remember = async (...texts) => {
      await script(call(...texts.map((text) => ['remember', { text }])), say('Noted.', { times: 0 }));
      const run = await runAgent(desktop, 'remember this');
      assert.equal(run.ok?.text, 'Noted.', JSON.stringify(run));
    };

    it('a remembered entry shows up; Forget this removes it from the file', async () => {
      await showSettingsPage(desktop, 'Memory');
      await waitText(desktop, 'Nothing yet.');
      await remember('zq memory: the api runs on port 8123');
      await waitText(desktop, 'zq memory: the api runs on port 8123', { timeout: 15000 });
      await shot(desktop, 'memory');
      await click(desktop, 'Forget this');
      await pollUntil(() => !JSON.stringify(readStore('agent_memory.json')).includes('zq memory'), { what: 'the entry gone from the file' });
      await waitText(desktop, 'Nothing yet.');
    });

    it('Clear all asks "Delete all 2?" and empties the list', async () => {
      await remember('zq first fact', 'zq second fact');
      await waitText(desktop, 'zq second fact', { timeout: 15000 });
      await click(desktop, 'Clear all');
      await click(desktop, 'Delete all 2?');
      await waitText(desktop, 'Nothing yet.');
      assert.deepEqual(await invoke('agent_memory_list'), []);
    });
  });

  describe('Tools & MCP', () => {
    const editor = 'textarea[aria-label="MCP servers JSON"]';

    it('quick add fills an empty editor, and says so the second time', async () => {
      await showSettingsPage(desktop, 'Tools & MCP');
      assert.equal(await valueOf(desktop, editor), '');
      await click(desktop, 'Add');
      await waitText(desktop, 'Added REA - reverse engineering. Press Save to turn it on.');
      const text = await valueOf(desktop, editor);
      assert.deepEqual(JSON.parse(text), { mcpServers: { rea: { command: 'npx', args: ['-y', 'rea-agents', 'mcp'] } } });
      await click(desktop, 'Add');
      await waitText(desktop, 'REA - reverse engineering is already in the list.');
      assert.equal(await valueOf(desktop, editor), text);
      assert.equal(await invoke('get_mcp_servers'), '[]');
      await shot(desktop, 'mcp');
    });

    it('invalid JSON shows the native sentence and keeps the text', async () => {
      await typeInto(desktop, editor, '{"mcpServers": {', { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Invalid JSON: ');
      assert.equal(await valueOf(desktop, editor), '{"mcpServers": {');
      assert.equal(await invoke('get_mcp_servers'), '[]');
    });

    it('a stdio server saved through the page is the stored list', async () => {
      const servers = { mcpServers: { notes: { command: 'npx', args: ['-y', '@modelcontextprotocol/server-memory'] } } };
      await typeInto(desktop, editor, JSON.stringify(servers), { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 1 server(s). MCP tools load next time the agent runs.');
      const stored = JSON.parse(await invoke('get_mcp_servers'));
      assert.equal(JSON.stringify(stored).includes('@modelcontextprotocol/server-memory'), true, JSON.stringify(stored));
      await showSettingsPage(desktop, 'Memory');
      await showSettingsPage(desktop, 'Tools & MCP');
      await pollUntil(async () => (await valueOf(desktop, editor)).includes('server-memory'), { what: 'the stored list in the editor' });
      await typeInto(desktop, editor, '', { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 0 server(s).');
      assert.equal(await invoke('get_mcp_servers'), '[]');
    });
  });

  describe('what a page keeps while the window is open', () => {
    const editor = 'textarea[aria-label="MCP servers JSON"]';
    const skill = {
      name: 'input[placeholder="Name, e.g. weekly-report"]',
      when: 'input[placeholder="When to use it (one line)"]',
      steps: 'textarea[placeholder^="Steps, e.g."]',
    };

    it('the Tools & MCP box comes back as typed after a save and more typing, past another page and the chat', async () => {
      const saved = '{"mcpServers": {"notes": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-memory"]}}}';
      await showSettingsPage(desktop, 'Tools & MCP');
      await typeInto(desktop, editor, saved, { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 1 server(s).');
      const more = `${Key.ENTER}// and a second one`;
      await typeInto(desktop, editor, more);
      const typed = await valueOf(desktop, editor);
      assert.equal(typed, `${saved}\n// and a second one`);

      await showSettingsPage(desktop, 'Memory');
      await showSettingsPage(desktop, 'Tools & MCP');
      assert.equal(await valueOf(desktop, editor), typed);
      await click(desktop, 'Close settings (Esc)');
      await pollUntil(() => main().exec(() => !document.querySelector('nav[aria-label="Settings pages"]')), { what: 'the chat view' });
      await showSettingsPage(desktop, 'Tools & MCP');
      assert.equal(await valueOf(desktop, editor), typed);
      // The stored list is the saved one, in the native side's own form.
      assert.match(await invoke('get_mcp_servers'), /^\[/);
      await typeInto(desktop, editor, '', { clear: true });
      await click(desktop, 'Save MCP servers');
      await waitText(desktop, 'Saved 0 server(s).');
    });

    it('an "Add skill" draft stays through another page, and Add skill then stores it and empties the form', async () => {
      await showSettingsPage(desktop, 'Skills');
      await typeInto(desktop, skill.name, 'zq-weekly-report');
      await typeInto(desktop, skill.when, 'when I ask for the weekly numbers');
      await typeInto(desktop, skill.steps, `1. Open the sales sheet${Key.ENTER}2. Sum the week and write it up`);
      await showSettingsPage(desktop, 'Memory');
      await showSettingsPage(desktop, 'Skills');
      assert.deepEqual(
        [await valueOf(desktop, skill.name), await valueOf(desktop, skill.when), await valueOf(desktop, skill.steps)],
        ['zq-weekly-report', 'when I ask for the weekly numbers', '1. Open the sales sheet\n2. Sum the week and write it up'],
      );
      await click(desktop, 'Add skill');
      await pollUntil(async () => (await invoke('skills_list')).some((s) => s.name === 'zq-weekly-report' && s.user), { what: 'the stored skill' });
      await pollUntil(async () => (await valueOf(desktop, skill.name)) === '', { what: 'the form emptied' });
      await showSettingsPage(desktop, 'Memory');
      await showSettingsPage(desktop, 'Skills');
      assert.equal(await valueOf(desktop, skill.steps), '');
      await click(desktop, 'Delete zq-weekly-report');
      await pollUntil(async () => !(await invoke('skills_list')).some((s) => s.name === 'zq-weekly-report'), { what: 'the skill deleted' });
    });
  });

  describe('the agents view', () => {
    it('names the runs on this PC, and Stop all ends them', async () => {
      // Long enough to open the view.
      const slowStep = later(call(['recall', { query: 'zq' }]), 10000);
      await script(slowStep, slowStep, say('late', { times: 0 }));
      await startAgent(desktop, 'a long chat task', { source: 'main:zq' });
      await startAgent(desktop, 'a long overlay task', { source: 'overlay:zq' });
      await pollUntil(async () => (await invoke('agent_active_runs')).length === 2, { what: 'both runs to be active' });
      await main().exec(openAgentsView);
      await waitText(desktop, 'Running on this PC');
      const names = await pollUntil(
        () => main().exec(() => document.querySelector('[data-testid="local-runs"]')?.textContent.split(', ').sort().join(', ')),
        { what: 'the run names' },
      );
      assert.equal(names, 'A chat, Nolari Ocella');
      await pollUntil(() => main().exec(figuresDrawn), { what: 'the two agent figures drawn' });
      await shot(desktop, 'agents-view');
      await click(desktop, 'Stop all');
      const [chat, overlay] = [await finishAgent(desktop, 'main:zq'), await finishAgent(desktop, 'overlay:zq')];
      for (const run of [chat, overlay]) assert.equal(run.progress.at(-1)?.message, 'Stopped', JSON.stringify(run));
      await pollUntil(async () => (await invoke('agent_active_runs')).length === 0, { what: 'no runs left' });
      await pollUntil(() => main().exec(() => !document.body.innerText.includes('Running on this PC')), { what: 'the section to go' });
      await waitText(desktop, 'No handoffs yet');
    });
  });
});
