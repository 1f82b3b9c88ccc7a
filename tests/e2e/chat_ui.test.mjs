// The chat in the main window, as a user drives it, in the real program
// against the fake backend: a typed message and its rendered answer, the
// friendly failure texts, the conversation list, a file dropped from another
// GTK program, and a file card whose Word export a real office suite opens.
// Screenshots of the thread go to <build>/e2e-artifacts/chat_ui/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import { startDesktop } from './harness/desktop.mjs';
import { clickAndType, onElement, typeKeysInto } from './harness/elements.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { check, start, stopPids, isAlive } from './harness/processes.mjs';

const { Key } = webdriver;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const artifacts = join(process.env.TROVIK_E2E_ARTIFACTS ? resolve(process.env.TROVIK_E2E_ARTIFACTS) : join(build, 'e2e-artifacts'), 'chat_ui');
const dragSource = join(repo, 'tests/fakes/drag_source/drag_source.py');

const USER = { id: 'u-chat', email: 'ada@example.com', name: 'Ada Lovelace', picture: null, plan: 'pro' };
const fallback = { path: '/api/*', status: 200, body: {}, times: 0 };
const chatReply = (text, conversationId = 'c-tour') => ({
  method: 'POST',
  path: '/api/chat',
  status: 200,
  body: { success: true, text, conversationId },
});
const conversation = (id, title) => ({ id, title, app: 'zuvavez', kind: 'chat', created_at: '2026-12-28T10:00:00Z', updated_at: '2026-12-28T10:05:00Z', message_count: 2 });

const MARKDOWN_ANSWER = [
  'Here is the plan.',
  '',
  '| Step | Owner |',
  '| --- | --- |',
  '| Draft | Ada |',
  '| Review | Charles |',
  '',
  '- [x] write the outline',
  '- [ ] send it round',
  '',
  '```python',
  'def greet(name):',
  '    return f"hello {name}"  # friendly',
  '```',
  '',
  '```mermaid',
  'graph TD',
  '  A[Draft] --> B[Review]',
  '```',
  '',
  '<script>window.__ran = true</script><b>not bold</b>',
].join('\n');

const PLAN_MD = '# Launch plan\n\nShip the **chat** on Friday.\n\n- Write the tests\n- Export a document\n';
const FILE_ANSWER = [
  'The plan as a file:',
  '',
  '```nolari-file',
  JSON.stringify({ name: 'plan.md', mime: 'text/markdown', bytes: PLAN_MD.length, b64: Buffer.from(PLAN_MD).toString('base64') }),
  '```',
].join('\n');

async function screenshot(desktop, name) {
  mkdirSync(artifacts, { recursive: true });
  // A capture trails the page's last paint a little.
  await sleep(500);
  writeFileSync(join(artifacts, `${name}.png`), await desktop.screenshot('main'));
}

// ---- the page, as the user sees it ---------------------------------------

function clickButton(name) {
  const named = (b) => [b.getAttribute('aria-label'), b.title, b.textContent.trim()].includes(name);
  const button = [...document.querySelectorAll('button')].find(named);
  if (!button) throw new Error(`no button named ${name}`);
  button.click();
  return true;
}

function newChat() {
  const entry = [...document.querySelectorAll('nav [role="button"]')].find((e) => e.textContent.trim().startsWith('New chat'));
  entry.click();
  return true;
}

function pickChatMode() {
  const trigger = [...document.querySelectorAll('button[aria-haspopup="menu"]')].find((b) => b.title.startsWith('Agent acts on your PC'));
  trigger.click();
  return new Promise((done) =>
    requestAnimationFrame(() => {
      const item = [...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent.startsWith('Chat'));
      item.click();
      requestAnimationFrame(() => done(document.querySelector('textarea').placeholder));
    }),
  );
}

const threadText = () => document.querySelector('[data-testid="thread"]')?.innerText ?? '';

// What the last answer of the thread shows of its markdown.
function renderedAnswer() {
  const thread = document.querySelector('[data-testid="thread"]');
  const code = thread.querySelector('[data-language="python"] .cm-content');
  // Highlighted tokens are spans with their own colour inside the code lines.
  const colours = code ? new Set([...code.querySelectorAll('.cm-line span')].map((s) => getComputedStyle(s).color)) : new Set();
  return {
    headers: [...thread.querySelectorAll('table th')].map((th) => th.textContent.trim()),
    cells: [...thread.querySelectorAll('table td')].map((td) => td.textContent.trim()),
    tasks: [...thread.querySelectorAll('li input[type="checkbox"]')].map((c) => c.checked),
    code: code?.textContent ?? null,
    tokenColours: colours.size,
    diagramNodes: [...thread.querySelectorAll('svg .node')].map((n) => n.textContent.trim()).sort(),
    scriptRan: window.__ran === true,
    boldTags: thread.querySelectorAll('b').length,
    rawHtmlShown: thread.innerText.includes('<b>not bold</b>'),
  };
}

function threadRows() {
  return [...document.querySelectorAll('[data-testid="thread-row"]')].map((r) => r.innerText.trim());
}

function openRow(title) {
  const row = [...document.querySelectorAll('[data-testid="thread-row"]')].find((r) => r.innerText.includes(title));
  row.click();
  return true;
}

function deleteRow(title) {
  const row = [...document.querySelectorAll('[data-testid="thread-row"]')].find((r) => r.innerText.includes(title));
  row.querySelector('button[aria-label="Delete chat"]').click();
  return new Promise((done) =>
    requestAnimationFrame(() => {
      [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete').click();
      done(true);
    }),
  );
}

function composerCentre() {
  const r = document.querySelector('textarea').getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
}

const chips = () => [...document.querySelectorAll('[data-testid="attachment-chip"]')].map((c) => c.innerText.trim());

function fileCard() {
  const button = [...document.querySelectorAll('button')].find((b) => b.title === 'Save as a formatted Word document…');
  const card = button?.closest('div.rounded-xl') ?? button?.parentElement?.parentElement;
  return button ? { text: card.innerText, disabled: button.disabled } : null;
}

// ---- the tests -------------------------------------------------------------

describe('the chat in the main window', { timeout: 300000 }, () => {
  let desktop, backend;
  const main = () => desktop.page('main');
  const waitFor = (fn, what, ...args) => pollUntil(() => main().exec(fn, ...args), { timeout: 30000, what });
  const chatBodies = async () => (await backend.requests()).filter((r) => r.path === '/api/chat').map((r) => JSON.parse(r.body));

  // Types into the composer as the user does, and sends with Enter.
  async function typeAndSend(text) {
    // The composer can be drawn anew between finding and clicking it (a
    // thread opening swaps its variant): the harness finds it again.
    await desktop.inWindow('main', (driver) => clickAndType(driver, 'textarea', text, Key.ENTER));
  }

  before(async () => {
    desktop = await startDesktop({ launch: false });
    // A stored sign-in, as a user who signed in earlier has.
    mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
    writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-chat', user: USER }));
    backend = await startBackend(desktop, [
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
      { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [] }, times: 0 },
      fallback,
    ]);
    await desktop.launchApp();
    await waitFor(() => !!document.querySelector('textarea'), 'the composer');
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('switches to Chat mode from the default Agent mode', async () => {
    assert.equal(await main().exec(() => localStorage.getItem('trovik-agent-mode')), null, 'Agent mode is the default');
    assert.equal(await main().exec(pickChatMode), 'Ask anything…');
    assert.equal(await main().exec(() => localStorage.getItem('trovik-agent-mode')), 'off');
  });

  it('a typed message appears with the answer drawn as markdown, raw HTML as text', async () => {
    await backend.script([
      chatReply(MARKDOWN_ANSWER),
      // The list after the send: this conversation and one of an earlier session.
      { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [conversation('c-tour', 'Markdown tour'), conversation('c-old', 'Earlier chat')] }, times: 0 },
      fallback,
    ]);
    await typeAndSend('Show me a plan');
    await waitFor(threadText, 'the answer in the thread');
    const shown = await pollUntil(
      async () => {
        const r = await main().exec(renderedAnswer);
        return r.diagramNodes.length === 2 && r.tokenColours > 1 && r;
      },
      { timeout: 30000, what: 'the table, the highlighted code and the diagram' },
    );
    assert.deepEqual(shown.headers, ['Step', 'Owner']);
    assert.deepEqual(shown.cells, ['Draft', 'Ada', 'Review', 'Charles']);
    assert.deepEqual(shown.tasks, [true, false]);
    assert.match(shown.code, /def greet\(name\):\s*return f"hello \{name\}"/);
    assert.deepEqual(shown.diagramNodes, ['Draft', 'Review']);
    assert.equal(shown.scriptRan, false, 'a script in the answer never runs');
    assert.equal(shown.boldTags, 0);
    assert.ok(shown.rawHtmlShown, 'raw HTML shows as its text');
    const thread = await main().exec(threadText);
    assert.ok(thread.includes('Show me a plan'), 'the user message is in the thread');
    const [body] = await chatBodies();
    assert.equal(body.userText, 'Show me a plan');
    await screenshot(desktop, 'markdown-answer');
  });

  it('a remote image in an answer is fetched only once the user clicks it', async () => {
    const fetched = [];
    // A 1x1 PNG from a host of its own, which counts what reaches it.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    const host = createServer((req, res) => {
      fetched.push(req.url);
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(png);
    });
    await new Promise((r) => host.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${host.address().port}/chart.png?text=conversation`;
    try {
      const listed = { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [conversation('c-tour', 'Markdown tour'), conversation('c-old', 'Earlier chat')] }, times: 0 };
      await backend.script([chatReply(`The chart:\n\n![Sales chart](${url})`), listed, fallback]);
      await typeAndSend('Draw the chart');
      await waitFor(() => [...document.querySelectorAll('[data-testid="thread"] button')].some((b) => b.textContent.includes('Sales chart')), 'the image link');
      await sleep(1500);
      assert.deepEqual(fetched, [], 'nothing is fetched while the answer is only shown');
      assert.equal(await main().exec(() => document.querySelectorAll('[data-testid="thread"] img').length), 0);
      const label = await main().exec(() => [...document.querySelectorAll('[data-testid="thread"] button')].find((b) => b.textContent.includes('Sales chart')).textContent);
      assert.equal(label, `Sales chart(127.0.0.1:${host.address().port})`);
      await main().exec(() => [...document.querySelectorAll('[data-testid="thread"] button')].find((b) => b.textContent.includes('Sales chart')).click());
      await pollUntil(() => fetched.length === 1, { what: 'the image request after the click' });
      assert.equal(fetched[0], '/chart.png?text=conversation');
      await waitFor(() => document.querySelector('[data-testid="thread"] img')?.complete === true, 'the image drawn');
    } finally {
      host.close();
    }
  });

  it('the composer grows with its lines up to its limit and shrinks back when emptied', async () => {
    const height = () => document.querySelector('textarea').getBoundingClientRect().height;
    const empty = await main().exec(height);
    const typeLines = (count) =>
      desktop.inWindow('main', (driver) =>
        onElement(driver, 'textarea', async (area) => {
          await area.click();
          for (let i = 0; i < count; i++) await area.sendKeys(`line ${i}`, Key.chord(Key.SHIFT, Key.ENTER));
        }),
      );
    await typeLines(3);
    const three = await main().exec(height);
    assert.ok(three > empty + 20, `three lines grow the box (${empty} -> ${three})`);
    await typeLines(20);
    assert.equal(Math.round(await main().exec(height)), 220, 'a long text stops at the limit and scrolls');
    await desktop.inWindow('main', (driver) => typeKeysInto(driver, 'textarea', Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE));
    await pollUntil(async () => Math.abs((await main().exec(height)) - empty) < 1, { what: 'the box back at one line' });
  });

  it('the conversation shows in the sidebar, reopens with its messages and deletes', async () => {
    await waitFor(() => document.querySelectorAll('[data-testid="thread-row"]').length === 2, 'the conversations in the sidebar');
    assert.deepEqual(await main().exec(threadRows), ['Markdown tour', 'Earlier chat']);
    const listed = { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [conversation('c-tour', 'Markdown tour'), conversation('c-old', 'Earlier chat')] }, times: 0 };
    await backend.script([
      {
        method: 'GET',
        path: '/api/history/conversations/c-old/messages*',
        status: 200,
        body: {
          messages: [
            { id: 'm1', role: 'user', content: 'Earlier question', created_at: '2026-12-27T10:00:00Z' },
            { id: 'm2', role: 'assistant', content: 'Earlier **answer**', created_at: '2026-12-27T10:00:05Z' },
          ],
        },
      },
      listed,
      fallback,
    ]);
    await main().exec(newChat);

    // A conversation of an earlier session comes from the history service...
    await main().exec(openRow, 'Earlier chat');
    await waitFor(() => document.querySelector('[data-testid="thread"]')?.innerText.includes('Earlier question'), 'the reopened messages');
    const reopened = await main().exec(() => [...document.querySelectorAll('[data-testid="thread"] strong')].map((s) => s.textContent));
    assert.deepEqual(reopened, ['answer'], 'its answer drawn as markdown');
    assert.ok((await backend.requests()).some((r) => r.path === '/api/history/conversations/c-old/messages'));
    await screenshot(desktop, 'reopened');
    // ...and this session's own conversation comes back as it was left.
    await main().exec(openRow, 'Markdown tour');
    await waitFor(() => document.querySelector('[data-testid="thread"]')?.innerText.includes('Show me a plan'), 'the first conversation again');

    await backend.script([
      { method: 'DELETE', path: '/api/history/conversations/c-old', status: 204, text: '' },
      { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [conversation('c-tour', 'Markdown tour')] }, times: 0 },
      fallback,
    ]);
    await main().exec(deleteRow, 'Earlier chat');
    await waitFor(() => ![...document.querySelectorAll('[data-testid="thread-row"]')].some((r) => r.innerText.includes('Earlier chat')), 'the row to go');
    const deletes = (await backend.requests()).filter((r) => r.method === 'DELETE').map((r) => r.path);
    assert.deepEqual(deletes, ['/api/history/conversations/c-old']);
    assert.deepEqual(await main().exec(threadRows), ['Markdown tour']);
  });

  it('a file dragged from another program becomes a chip and goes out with its text', async () => {
    await main().exec(newChat);
    const folder = mkdtempSync(join(desktop.dirs.home, 'drop-'));
    const file = join(folder, 'notes.txt');
    writeFileSync(file, 'dropped notes');
    const source = start('/usr/bin/python3', [dragSource, file], { env: desktop.env, logDir: desktop.dirs.logs, name: 'drag-source' });
    try {
      const sourceWindow = await pollUntil(async () => (await desktop.x.windowsTitled('Drag source'))[0], { timeout: 20000, what: 'the drag source window' });
      const mainWindow = await desktop.xWindow('main');
      await desktop.x.xdotool('windowactivate', '--sync', mainWindow);
      const win = await desktop.x.info(mainWindow);
      // The source sits beside the main window, clear of it.
      await desktop.x.xdotool('windowmove', '--sync', sourceWindow, win.x + win.width + 20 < 1200 ? win.x + win.width + 20 : 0, 0);
      await desktop.x.xdotool('windowraise', sourceWindow);
      const from = await desktop.x.info(sourceWindow);
      const to = await main().exec(composerCentre);
      const target = { x: win.x + to.x, y: win.y + to.y };
      await desktop.x.xdotool('mousemove', '--sync', from.x + from.width / 2, from.y + from.height / 2);
      await desktop.x.xdotool('mousedown', 1);
      // GTK starts a drag after a few pixels of travel; the target sees the
      // pointer move over it in steps.
      for (let step = 1; step <= 20; step++) {
        const x = Math.round(from.x + from.width / 2 + ((target.x - from.x - from.width / 2) * step) / 20);
        const y = Math.round(from.y + from.height / 2 + ((target.y - from.y - from.height / 2) * step) / 20);
        await desktop.x.xdotool('mousemove', x, y);
        await sleep(40);
      }
      await sleep(300);
      await desktop.x.xdotool('mousemove', target.x + 2, target.y);
      await sleep(300);
      await desktop.x.xdotool('mouseup', 1);
      await waitFor(() => document.querySelectorAll('[data-testid="attachment-chip"]').length > 0, 'the attachment chip');
      assert.deepEqual(await main().exec(chips), ['notes.txt']);
      await screenshot(desktop, 'dropped-file');
    } finally {
      await stopPids([source.pid].filter(isAlive));
    }

    await backend.script([chatReply('Got it.', 'c-drop'), fallback]);
    await typeAndSend('Summarise this');
    await waitFor(() => document.querySelector('[data-testid="thread"]')?.innerText.includes('Got it.'), 'the answer');
    const [body] = await chatBodies();
    // The file's text, read by the workspace's text extraction, goes with it.
    assert.ok(body.userText.includes(`[Attached file: ${file}]\n`), body.userText);
    assert.ok(body.userText.includes('dropped notes'), body.userText);
    assert.ok(body.userText.endsWith('Summarise this'), body.userText);
  });

  it('a file block shows its card, and its Word export opens in a real office suite', async () => {
    await backend.script([chatReply(FILE_ANSWER, 'c-file'), fallback]);
    await typeAndSend('Write the plan as a file');
    const card = await waitFor(fileCard, 'the file card');
    assert.match(card.text, /plan\.md/);
    assert.match(card.text, /MD · \d+ B/);
    assert.equal(card.disabled, false);
    await screenshot(desktop, 'file-card');

    const out = mkdtempSync(join(desktop.dirs.home, 'export-'));
    const target = join(out, 'Launch plan.docx');
    await main().exec(clickButton, 'Save as a formatted Word document…');
    const dialog = await pollUntil(async () => (await desktop.x.windowsTitled('Save file'))[0], { timeout: 20000, what: 'the save dialog' });
    await desktop.x.xdotool('windowactivate', '--sync', dialog);
    await sleep(300);
    // The name field has the focus and the suggested name; a whole path there picks the folder too.
    await desktop.x.xdotool('key', 'ctrl+a');
    await desktop.x.xdotool('type', '--delay', 15, target);
    await desktop.x.xdotool('key', 'Return');
    await waitFor((p) => document.body.innerText.includes(`Saved to ${p}`), 'the saved status', target);
    assert.ok(existsSync(target), `${target} exists; the page says: ${await main().exec(() => document.body.innerText.split('\n').filter((l) => l.includes('Saved')).join(' | '))}`);
    assert.equal(readFileSync(target).subarray(0, 2).toString(), 'PK', 'a ZIP package');

    const env = { ...desktop.env, HOME: mkdtempSync(join(desktop.dirs.root, 'office-')) };
    await check('libreoffice', ['--headless', '--convert-to', 'pdf', '--outdir', out, target], { env, timeout: 120000 });
    const text = await check('pdftotext', ['-layout', join(out, 'Launch plan.pdf'), '-'], { env });
    for (const line of ['Launch plan', 'Ship the chat on Friday.', 'Write the tests', 'Export a document'])
      assert.ok(text.includes(line), `the PDF holds "${line}":\n${text}`);
    await screenshot(desktop, 'file-saved');
  });

  it('a backend failure shows its friendly text, and a 401 asks to sign in again', async () => {
    const CASES = [
      [{ status: 502, text: '<html><body><h1>502 Bad Gateway</h1></body></html>' }, 'Nolari is having trouble on its side right now. Your account and chats are safe - please try again in a few minutes.'],
      [{ status: 429, body: { error: 'rate limit exceeded' } }, 'Too many requests right now - wait a few seconds and try again.'],
      [{ status: 401, body: { error: 'expired' } }, 'Session expired - please sign in again.'],
    ];
    for (const [reply, shown] of CASES) {
      await main().exec(newChat);
      await backend.script([{ method: 'POST', path: '/api/chat', ...reply }, fallback]);
      await typeAndSend(`trigger ${reply.status}`);
      let last = '';
      await pollUntil(async () => (last = await main().exec(threadText)).includes(shown), { timeout: 30000, what: `the text for ${reply.status}` }).catch((e) => {
        throw new Error(`${e.message}; the thread shows: ${last}`);
      });
    }
    const stored = JSON.parse(readFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), 'utf8'));
    assert.equal(stored.session_token, null, 'the 401 forgot the stored sign-in');
    await screenshot(desktop, 'session-expired');
  });
});
