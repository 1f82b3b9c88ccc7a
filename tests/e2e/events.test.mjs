// Events between two windows' pages through the native event registry: who
// receives what for each target form, `once`, and `unlisten`.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';

// Page-side recorder: every delivery to a tagged listener, and a barrier event
// that every page listens to. Events reach one page in the order they were
// sent, so once a page has the barrier sent after an emission, it has
// everything that emission sent it.
//
// The framework's delivery function is frozen, so what the native side sends
// (each message names the listener ids it was sent for) is seen where that
// function checks its batch: Array.isArray. That shows whether the native side
// still holds a listener the page has dropped.
function installRecorder() {
  if (window.__e2e) return null;
  const state = { got: [], barriers: [], unlisten: {}, sent: [], messages: 0 };
  window.__e2e = state;
  const isArray = Array.isArray;
  // Records are kept as {name, listener, payload, message}, a shape this never takes for a delivery.
  const isTest = (m) =>
    m && typeof m.event === 'string' && isArray(m.ids) && m.event.startsWith('e2e-') && m.event !== 'e2e-barrier';
  Array.isArray = function (value) {
    if (isArray(value) && value.some(isTest))
      for (const m of value.filter(isTest)) {
        const message = ++state.messages;
        state.sent.push(...m.ids.map((id) => ({ name: m.event, listener: id, payload: m.payload, message })));
      }
    return isArray(value);
  };
  return window.__TROVIK__.event.listen('e2e-barrier', (message) => state.barriers.push(message.payload)).then(() => null);
}

// Registers a listener tagged `tag` in the page; `target` as the framework takes
// it, or 'handle' for the current window handle's own listen.
function addListener(event, tag, target, once) {
  const state = window.__e2e;
  const record = (message) => state.got.push({ tag, name: message.event, payload: message.payload });
  const api = window.__TROVIK__;
  let registered;
  if (target === 'handle') registered = api.window.getCurrentWindow()[once ? 'once' : 'listen'](event, record);
  else registered = api.event[once ? 'once' : 'listen'](event, record, target === null ? undefined : { target });
  return registered.then((unlisten) => {
    state.unlisten[tag] = unlisten;
    return null;
  });
}

const PAGES = ['main', 'scrivo'];

// Listener forms registered in both pages for each case: [tag, target].
const LISTENERS = {
  main: [
    ['main:any', null],
    ['main:label main', 'main'],
    ['main:Window main', { kind: 'Window', label: 'main' }],
    ['main:handle', 'handle'],
    ['main:AnyLabel scrivo', { kind: 'AnyLabel', label: 'scrivo' }],
  ],
  scrivo: [
    ['scrivo:any', null],
    ['scrivo:AnyLabel scrivo', { kind: 'AnyLabel', label: 'scrivo' }],
    ['scrivo:Window scrivo', { kind: 'Window', label: 'scrivo' }],
    ['scrivo:handle', 'handle'],
    ['scrivo:label main', 'main'],
  ],
};
const ALL = [...LISTENERS.main, ...LISTENERS.scrivo].map(([tag]) => tag);
const FOR_SCRIVO = ['main:AnyLabel scrivo', 'scrivo:any', 'scrivo:AnyLabel scrivo', 'scrivo:Window scrivo', 'scrivo:handle'];
const FOR_MAIN = ['main:any', 'main:label main', 'main:Window main', 'main:handle', 'scrivo:label main'];

// [what, sending page, how: 'emit' or the emitTo target, who receives]
const CASES = [
  ['emit from main reaches every listener', 'main', 'emit', ALL],
  ['emit from scrivo reaches every listener', 'scrivo', 'emit', ALL],
  ["emitTo 'scrivo' (a label text) from main", 'main', 'scrivo', FOR_SCRIVO],
  ['emitTo AnyLabel scrivo from main', 'main', { kind: 'AnyLabel', label: 'scrivo' }, FOR_SCRIVO],
  ['emitTo Window scrivo from main', 'main', { kind: 'Window', label: 'scrivo' }, FOR_SCRIVO],
  ['emitTo Window main from scrivo', 'scrivo', { kind: 'Window', label: 'main' }, FOR_MAIN],
  ["emitTo 'main' from main itself", 'main', 'main', FOR_MAIN],
  ['emitTo Any from scrivo', 'scrivo', { kind: 'Any' }, ALL],
  ['emitTo a window nobody listens for (overlay)', 'scrivo', { kind: 'Window', label: 'overlay' }, []],
];

describe('events between windows', { timeout: 240000 }, () => {
  let desktop;
  let barrier = 0;
  const page = (label) => desktop.page(label);

  before(async () => {
    desktop = await startDesktop();
    for (const label of PAGES) await page(label).exec(installRecorder);
  });
  after(() => desktop?.stop());

  async function send(from, how, event, payload) {
    const reply =
      how === 'emit'
        ? await page(from).exec((e, p) => window.__TROVIK__.event.emit(e, p), event, payload)
        : await page(from).exec((t, e, p) => window.__TROVIK__.event.emitTo(t, e, p), how, event, payload);
    assert.equal(reply, null);
  }

  // Sends a barrier from main and waits until both pages have it.
  async function settle() {
    const mark = ++barrier;
    await send('main', 'emit', 'e2e-barrier', mark);
    for (const label of PAGES)
      await pollUntil(() => page(label).exec((m) => window.__e2e.barriers.includes(m), mark), { what: `barrier ${mark} in ${label}` });
  }

  async function received(event) {
    const got = [];
    for (const label of PAGES) got.push(...(await page(label).exec((e) => window.__e2e.got.filter((g) => g.name === e), event)));
    return got;
  }

  CASES.forEach(([what, from, how, receivers], n) => {
    it(what, async () => {
      const event = `e2e-case-${n}`;
      for (const label of PAGES)
        for (const [tag, target] of LISTENERS[label]) await page(label).exec(addListener, event, tag, target, false);
      const payload = { case: n, text: 'grüße ✓ "quoted" \\ <b>', nested: { list: [1, 2.5, null, true] } };
      await send(from, how, event, payload);
      await settle();
      const got = await received(event);
      assert.deepEqual(got.map((g) => g.tag).sort(), [...receivers].sort());
      for (const g of got) assert.deepEqual(g.payload, payload, `payload at ${g.tag}`);
    });
  });

  it('an event name outside the allowed characters is refused', async () => {
    for (const name of ['has space', 'semi;colon', '']) {
      const reply = await page('main').exec(
        (e) => window.__TROVIK__.event.emit(e, 1).then(() => 'sent', (err) => err),
        name,
      );
      assert.equal(reply, 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.', JSON.stringify(name));
    }
  });

  // What the native side sent scrivo for `event`, taken out of the record.
  const sentToScrivo = (event) => page('scrivo').exec((e) => {
    const all = window.__e2e.sent;
    const mine = all.filter((m) => m.name === e);
    window.__e2e.sent = all.filter((m) => m.name !== e);
    return mine;
  }, event);

  it('once delivers one event and removes itself, natively too, before its handler runs', async () => {
    const event = 'e2e-once';
    // The handler sends the same event again at once: a listener that removed
    // itself first is gone from the native side before that event is sent.
    await page('scrivo').exec((e) => {
      const state = window.__e2e;
      return window.__TROVIK__.event
        .once(e, (message) => {
          state.got.push({ tag: 'once', name: message.event, payload: message.payload });
          window.__TROVIK__.event.emit(e, 'from inside the handler');
        })
        .then(() => null);
    }, event);
    await page('main').exec(addListener, event, 'main:any', null, false);
    await send('main', 'emit', event, 'first');
    // main's plain listener sees both, so the re-sent event has been delivered.
    await pollUntil(async () => (await received(event)).length === 3, { what: 'the once delivery and two plain ones' });
    await settle();
    const sent = await sentToScrivo(event);
    assert.deepEqual(sent.map((m) => m.payload), ['first'], 'the native side sent the once listener one event');

    await send('main', 'emit', event, 'second');
    await settle();
    assert.deepEqual((await sentToScrivo(event)).map((m) => m.payload), [], 'nothing more for scrivo');
    const once = (await received(event)).filter((g) => g.tag === 'once');
    assert.deepEqual(once.map((g) => g.payload), ['first']);
  });

  it('after unlisten the native side sends the page nothing for that listener', async () => {
    const event = 'e2e-unlisten';
    await page('scrivo').exec(addListener, event, 'kept', null, false);
    await send('main', 'emit', event, 1);
    await settle();
    const keptIds = (await sentToScrivo(event)).map((m) => m.listener);
    assert.equal(keptIds.length, 1, 'the record sees a delivery to a registered listener');

    await page('scrivo').exec(addListener, event, 'dropped', null, false);
    await send('main', 'emit', event, 2);
    await settle();
    const both = await sentToScrivo(event);
    const bothIds = both.map((m) => m.listener);
    assert.equal(bothIds.length, 2);
    assert.ok(bothIds.includes(keptIds[0]));
    assert.equal(new Set(both.map((m) => m.message)).size, 1, 'one message names both listeners of the page');

    await page('scrivo').exec(() => window.__e2e.unlisten.dropped().then(() => null));
    await send('main', 'emit', event, 3);
    await settle();
    assert.deepEqual((await sentToScrivo(event)).map((m) => m.listener), keptIds, 'only the kept listener is left on the native side');
    const payloads = (await received(event)).map((g) => `${g.tag}:${g.payload}`);
    assert.deepEqual(payloads.sort(), ['dropped:2', 'kept:1', 'kept:2', 'kept:3']);
  });
});
