// The "My AI model" settings page and the My AI view in the real program,
// driven with clicks and keys, against the real research commands and the
// fakes of the notebook service, its progress topic and the model server.
// Screenshots go to <build>/e2e-artifacts/settings/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, watch } from 'node:fs';
import { dirname } from 'node:path';
import webdriver from 'selenium-webdriver';
import { startOwnModelFakes } from './harness/own_model_fakes.mjs';
import { click, screenshot, showSettingsPage, typeInto, useSignedInPages, waitText } from './harness/pages.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { typeKeysInto } from './harness/elements.mjs';

const { Key } = webdriver;
const shot = (desktop, name) => screenshot(desktop, 'settings', name);
const delta = (d) => ({ data: { choices: [{ delta: d }] } });
const textOf = (css) => document.querySelector(css)?.textContent ?? null;

describe('My AI model page and view', { timeout: 420000 }, () => {
  let desktop, fakes, server;
  const app = useSignedInPages();
  const { store, main } = app;
  const settings = () => JSON.parse(readFileSync(store('kaggle_model.json'), 'utf8'));
  const shown = (css) => main().exec(textOf, css);

  before(async () => {
    ({ desktop } = app);
    fakes = await startOwnModelFakes(desktop);
    server = await fakes.modelServer(47912);
    await showSettingsPage(desktop, 'My AI model');
    await pollUntil(() => main().exec(() => !!document.querySelector('input[aria-label="Kaggle API token"]')), {
      what: 'the loaded model settings',
    });
  });
  after(() => fakes?.stop());

  it('a saved token shows its hint and the connection test', async () => {
    await typeInto(desktop, 'input[aria-label="Kaggle API token"]', 'KGAT_secret7890');
    await click(desktop, 'Save');
    await waitText(desktop, 'Connected to Kaggle as ada.');
    const placeholder = await main().exec(() => document.querySelector('input[aria-label="Kaggle API token"]').placeholder);
    assert.equal(placeholder, 'Token saved (…7890) - paste a new one to replace it');
    assert.equal(settings().kaggle_token, 'KGAT_secret7890');
    assert.equal(await main().exec(() => document.querySelector('input[aria-label="Kaggle API token"]').value), '');

    await fakes.notebook.script({ status: { status: 404, body: { message: 'no' } } });
    await click(desktop, 'Test connection');
    await waitText(desktop, 'Connected to Kaggle as ada. Your model server has not been created yet - press Start.');
    await shot(desktop, 'my-model');
  });

  it('moving the temperature slider saves it once, the other settings unchanged', async () => {
    const before = settings();
    const file = store('kaggle_model.json');
    let writes = 0;
    const watcher = watch(dirname(file), (kind, name) => {
      if (kind === 'rename' && name === 'kaggle_model.json') writes += 1;
    });
    try {
      const steps = Array(10).fill(Key.ARROW_RIGHT);
      await desktop.inWindow('main', (driver) => typeKeysInto(driver, 'input[aria-label="Creativity (temperature)"]', ...steps));
      const value = Number(await main().exec(() => document.querySelector('input[aria-label="Creativity (temperature)"]').value));
      assert.notEqual(value, before.temperature);
      await pollUntil(() => Math.abs(settings().temperature - value) < 1e-6, { what: 'the new temperature in kaggle_model.json' });
      await waitText(desktop, 'Saved');
      await sleep(800);
      assert.equal(writes, 1);
    } finally {
      watcher.close();
    }
    assert.deepEqual({ ...settings(), temperature: before.temperature }, before);
  });

  it('Start shows the log while starting and then Ready', async () => {
    await server.script({ key: settings().access_key });
    await fakes.notebook.script({
      kernel: [
        { text: 'LOG: kernel started; 1 GPU(s), 15 GB VRAM (Tesla T4)' },
        { wait: 3 },
        { text: 'LOG: model hf.co/x/y:Q4, context 16384' },
        { wait: 2 },
        { announce: server.url, sign: 'good' },
      ],
    });
    await click(desktop, 'Start');
    await pollUntil(async () => (await shown('[data-testid="start-log"]'))?.includes('kernel started'), {
      what: 'the start log',
      timeout: 60000,
    });
    assert.match(await shown('[data-testid="server-state"]'), /^Starting…\d+s$/);
    await main().exec(() => document.querySelector('[data-testid="server-state"]').scrollIntoView({ block: 'start' }));
    await shot(desktop, 'my-model-starting');
    await pollUntil(async () => (await shown('[data-testid="server-state"]'))?.startsWith('Ready'), {
      what: 'the page to show Ready',
      timeout: 120000,
    });
    assert.equal(await shown('[data-testid="start-log"]'), null);
  });

  describe('the My AI view', () => {
    const composer = 'textarea[placeholder^="Ask your model anything"]';
    // Each answer card's lines, blank ones dropped.
    const answers = () =>
      main().exec(() => [...document.querySelectorAll('[data-testid="model-answer"]')].map((a) => a.innerText.replace(/\n+/g, '\n').trim()));

    before(async () => {
      await main().exec(() => {
        [...document.querySelectorAll('[role="button"]')].find((e) => e.textContent.trim() === 'My AI').click();
        return null;
      });
      await pollUntil(async () => (await shown('[data-testid="model-state"]'))?.startsWith('Ready'), { what: 'the view to show Ready' });
    });

    it('a question streams its answer with the meta line', async () => {
      await server.script({
        key: settings().access_key,
        chats: [
          {
            stream: [
              delta({ content: 'Hello' }),
              { pause: 2 },
              delta({ content: ' **there**' }),
              { data: { choices: [], usage: { completion_tokens: 5 } } },
              { done: true },
            ],
          },
        ],
      });
      await typeInto(desktop, composer, `hi model${Key.ENTER}`);
      await pollUntil(async () => (await answers()).at(-1) === 'Hello', { what: 'the first streamed piece' });
      await pollUntil(async () => (await answers()).at(-1)?.startsWith('Hello there'), { what: 'the whole answer' });
      const meta = await shown('[data-testid="answer-meta"]');
      assert.match(meta, /^\d+\.\ds · 5 tokens · \d+\.\d\/s$/);
      assert.equal(await main().exec(() => document.querySelector('[data-testid="model-answer"] strong')?.textContent), 'there');
      const sent = JSON.parse((await server.requests()).filter((r) => r.path === '/v1/chat/completions').at(-1).body);
      assert.deepEqual(sent.messages.at(-1), { role: 'user', content: 'hi model' });
      await shot(desktop, 'model-view');
    });

    it('Stop ends a streaming answer with "stopped" and keeps its text', async () => {
      await server.script({
        key: settings().access_key,
        chats: [{ stream: [delta({ content: 'Partial' }), { pause: 20 }, delta({ content: ' never shown' }), { done: true }] }],
      });
      await typeInto(desktop, composer, `and again${Key.ENTER}`);
      await pollUntil(async () => (await answers()).at(-1) === 'Partial', { what: 'the partial answer' });
      await click(desktop, 'Stop');
      await pollUntil(async () => (await answers()).at(-1) === 'Partial\nstopped', { what: 'the stopped answer' });
      await waitText(desktop, 'Send');
    });

    it('Stop GPU and Start in the view, Stop on the page', async () => {
      await click(desktop, 'Stop GPU');
      await pollUntil(async () => (await shown('[data-testid="model-state"]')) === 'Asleep - starts when you send', {
        what: 'the view to show asleep',
      });
      assert.ok((await server.requests()).some((r) => r.path === '/__shutdown'));
      assert.equal(settings().last_url, '');

      await fakes.notebook.script({ kernel: [{ text: 'LOG: kernel started' }, { announce: server.url, sign: 'good' }] });
      await click(desktop, 'Start');
      await pollUntil(async () => (await shown('[data-testid="model-state"]'))?.startsWith('Ready'), {
        what: 'the view to show Ready again',
        timeout: 120000,
      });

      await showSettingsPage(desktop, 'My AI model');
      await pollUntil(async () => (await shown('[data-testid="server-state"]'))?.startsWith('Ready'), { what: 'the page to show Ready' });
      await server.script({ key: settings().access_key });
      await click(desktop, 'Stop');
      await pollUntil(async () => (await shown('[data-testid="server-state"]')) === 'Asleep', { what: 'the page to show asleep' });
      await waitText(desktop, 'Stopped');
      assert.ok((await server.requests()).some((r) => r.path === '/__shutdown'));
      assert.equal(settings().last_url, '');
    });
  });
});
