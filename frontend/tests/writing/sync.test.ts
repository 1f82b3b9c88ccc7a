// The reconciliation with the account, through a scripted writing_api and
// get_auth_state on the fake native side.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../fakeNative';
import { WRITING_PREFS_KEY } from '../../src/sync/writingPrefs';

type Prefs = typeof import('../../src/sync/writingPrefs');
type Sync = typeof import('../../src/sync/writingSync');

const DICTIONARY = '/api/writing/dictionary';
const PREFS = '/api/writing/prefs';

// The backend's writing area: a word set and preferences per account.
class FakeAccounts {
  account: string | null = 'u1';
  words = new Map<string, Set<string>>();
  prefs = new Map<string, unknown>();
  log: string[] = [];
  bodies: unknown[] = [];
  refuse = new Set<string>();
  replies = new Map<string, unknown>();
  // Runs before the reply to the request, as if the user acted meanwhile.
  during = new Map<string, () => void>();

  wordsOf(account = this.account!): Set<string> {
    if (!this.words.has(account)) this.words.set(account, new Set());
    return this.words.get(account)!;
  }

  handlers() {
    return {
      get_auth_state: () => ({ signed_in: !!this.account, user: this.account ? { id: this.account, email: null, name: null, picture: null, plan: null } : null }),
      writing_api: async ({ method, path, body }: Record<string, unknown>) => {
        const request = `${method} ${path}`;
        this.log.push(request);
        if (body !== null) this.bodies.push(body);
        await Promise.resolve();
        this.during.get(request)?.();
        if (this.refuse.has(request)) throw new Error('Network error: could not reach the server');
        if (this.replies.has(request)) return this.replies.get(request);
        const words = this.wordsOf();
        if (request === `GET ${DICTIONARY}`) return { words: [...words].map((word) => ({ word })) };
        if (request === `POST ${DICTIONARY}`) (body as { words: string[] }).words.forEach((w) => words.add(w));
        else if (method === 'DELETE') words.delete(decodeURIComponent(String(path).slice(DICTIONARY.length + 1)));
        else if (request === `GET ${PREFS}`) return { prefs: this.prefs.get(this.account!) ?? {} };
        else if (request === `PUT ${PREFS}`) this.prefs.set(this.account!, body);
        return null;
      },
    };
  }
}

let native: FakeNative;
let server: FakeAccounts;
let prefs: Prefs;
let sync: Sync;

async function load(stored: object | null = null) {
  localStorage.clear();
  if (stored) localStorage.setItem(WRITING_PREFS_KEY, JSON.stringify(stored));
  vi.resetModules();
  prefs = await import('../../src/sync/writingPrefs');
  sync = await import('../../src/sync/writingSync');
}

const stored = () => JSON.parse(localStorage.getItem(WRITING_PREFS_KEY) ?? 'null');

beforeEach(async () => {
  server = new FakeAccounts();
  native = installFakeNative(server.handlers());
  await load();
});
afterEach(() => {
  native.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('a reconciliation', () => {
  it('does nothing while nobody is signed in', async () => {
    await load({ dictionary: ['alpha'], prefsDirty: true });
    server.account = null;
    await sync.syncWritingPrefs();
    expect(native.commands('writing_api')).toEqual([]);
    expect(stored()).toEqual({ dictionary: ['alpha'], prefsDirty: true });
  });

  it('joins both sides the first time, uploads what the account lacks and remembers the agreed set', async () => {
    await load({ dictionary: ['alpha'] });
    server.wordsOf().add('beta');
    server.prefs.set('u1', { picky: true, disabledRules: ['PASSIVE_VOICE'] });
    await sync.syncWritingPrefs();
    expect(server.log).toEqual([`GET ${DICTIONARY}`, `POST ${DICTIONARY}`, `GET ${PREFS}`]);
    expect(server.bodies).toEqual([{ words: ['alpha'] }]);
    expect(stored()).toEqual({
      enabled: true,
      picky: true,
      dictionary: ['alpha', 'beta'],
      disabledRules: ['PASSIVE_VOICE'],
      ignored: [],
      pendingRemove: [],
      prefsDirty: false,
      agreed: { account: 'u1', words: ['alpha', 'beta'] },
    });
  });

  it('deletes removed words by their encoded name, and keeps a failed one pending without merging it back', async () => {
    await load({ dictionary: ['alpha'], pendingRemove: ['naïve/x', 'beta'] });
    ['alpha', 'naïve/x', 'beta'].forEach((w) => server.wordsOf().add(w));
    server.refuse.add(`DELETE ${DICTIONARY}/beta`);
    await sync.syncWritingPrefs();
    expect(server.log).toContain(`DELETE ${DICTIONARY}/na%C3%AFve%2Fx`);
    expect([...server.wordsOf()]).toEqual(['alpha', 'beta']);
    expect(stored()).toMatchObject({ dictionary: ['alpha'], pendingRemove: ['beta'] });
    // A failed deletion is not agreed: the account still has the word.
    expect(stored().agreed).toBeUndefined();
    server.refuse.clear();
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ dictionary: ['alpha'], pendingRemove: [], agreed: { account: 'u1', words: ['alpha'] } });
  });

  it('removes here a word that another device removed from the account', async () => {
    await load({ dictionary: ['alpha', 'beta'], agreed: { account: 'u1', words: ['alpha', 'beta'] } });
    server.wordsOf().add('alpha');
    await sync.syncWritingPrefs();
    expect(server.log).not.toContain(`POST ${DICTIONARY}`);
    expect(stored()).toMatchObject({ dictionary: ['alpha'], agreed: { account: 'u1', words: ['alpha'] } });
  });

  it('uploads only words new here once a set is agreed', async () => {
    await load({ dictionary: ['alpha', 'gamma'], agreed: { account: 'u1', words: ['alpha', 'beta'] } });
    ['alpha', 'delta'].forEach((w) => server.wordsOf().add(w));
    await sync.syncWritingPrefs();
    expect(server.bodies).toEqual([{ words: ['gamma'] }]);
    expect(stored()).toMatchObject({ dictionary: ['alpha', 'delta', 'gamma'], agreed: { account: 'u1', words: ['alpha', 'delta', 'gamma'] } });
  });

  it("keeps the local words under another account's sign-in and uploads them, as a first run would", async () => {
    await load({ dictionary: ['alpha', 'beta'] });
    server.wordsOf('u1').add('alpha');
    server.wordsOf('u1').add('beta');
    await sync.syncWritingPrefs();
    server.account = 'u2';
    server.refuse.add(`POST ${DICTIONARY}`);
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ dictionary: ['alpha', 'beta'] });
    expect(stored().agreed).toBeUndefined();
    server.refuse.clear();
    await sync.syncWritingPrefs();
    expect(server.bodies).toEqual([{ words: ['alpha', 'beta'] }, { words: ['alpha', 'beta'] }]);
    expect([...server.wordsOf('u2')]).toEqual(['alpha', 'beta']);
    expect(stored()).toMatchObject({ dictionary: ['alpha', 'beta'], agreed: { account: 'u2', words: ['alpha', 'beta'] } });
  });

  it('does not count a failed upload as agreed and tries it again next time', async () => {
    await load({ dictionary: ['alpha'] });
    server.refuse.add(`POST ${DICTIONARY}`);
    await sync.syncWritingPrefs();
    expect(stored()).toEqual({ dictionary: ['alpha'] });
    server.refuse.clear();
    await sync.syncWritingPrefs();
    expect(server.bodies).toEqual([{ words: ['alpha'] }, { words: ['alpha'] }]);
    expect(stored()).toMatchObject({ dictionary: ['alpha'], agreed: { account: 'u1', words: ['alpha'] } });
  });

  it('uploads picky and the turned-off rules when they changed here, instead of downloading them', async () => {
    await load({ picky: true, disabledRules: ['CLICHE'], prefsDirty: true });
    server.prefs.set('u1', { picky: false, disabledRules: [] });
    await sync.syncWritingPrefs();
    expect(server.log).toEqual([`GET ${DICTIONARY}`, `PUT ${PREFS}`]);
    expect(server.bodies).toEqual([{ picky: true, disabledRules: ['CLICHE'] }]);
    expect(stored()).toMatchObject({ picky: true, disabledRules: ['CLICHE'], prefsDirty: false });
  });

  it.each<[string, unknown, object]>([
    ['picky only when it is a boolean', { prefs: { picky: 'yes', disabledRules: ['A', 2] } }, { picky: false, disabledRules: ['A', '2'] }],
    ['the rules only when they are a list', { prefs: { picky: true, disabledRules: 'A' } }, { picky: true, disabledRules: ['LOCAL'] }],
    ['nothing from a reply without preferences', { ok: true }, { picky: false, disabledRules: ['LOCAL'] }],
  ])('takes downloaded preferences field by field: %s', async (_case, reply, expected) => {
    await load({ disabledRules: ['LOCAL'] });
    server.replies.set(`GET ${PREFS}`, reply);
    await sync.syncWritingPrefs();
    expect(prefs.getWritingPrefs()).toMatchObject(expected);
  });

  it('skips dictionary entries without a word', async () => {
    server.replies.set(`GET ${DICTIONARY}`, { words: [{ word: 'Alpha' }, {}, 'beta', { word: null }, { word: 7 }] });
    await sync.syncWritingPrefs();
    expect(prefs.getWritingPrefs().dictionary).toEqual(['7', 'alpha']);
  });

  it.each<[string, (s: FakeAccounts) => void, string[]]>([
    ['a dictionary reply without a word list', (s) => s.replies.set(`GET ${DICTIONARY}`, { words: 'alpha' }), [`GET ${DICTIONARY}`]],
    ['a refused dictionary request', (s) => s.refuse.add(`GET ${DICTIONARY}`), [`GET ${DICTIONARY}`]],
    ['a refused preferences upload', (s) => s.refuse.add(`PUT ${PREFS}`), [`GET ${DICTIONARY}`, `DELETE ${DICTIONARY}/gone`, `POST ${DICTIONARY}`, `PUT ${PREFS}`]],
  ])('changes nothing after %s', async (_case, script, requests) => {
    const before = { dictionary: ['alpha'], pendingRemove: ['gone'], picky: true, prefsDirty: true };
    await load(before);
    server.wordsOf().add('beta');
    script(server);
    await sync.syncWritingPrefs();
    expect(server.log).toEqual(requests);
    expect(stored()).toEqual(before);
  });

  it('writes nothing when nothing changed', async () => {
    await sync.syncWritingPrefs();
    const write = vi.spyOn(Storage.prototype, 'setItem');
    await sync.syncWritingPrefs();
    expect(write).not.toHaveBeenCalled();
  });

  it('drops a second call while one runs', async () => {
    await Promise.all([sync.syncWritingPrefs(), sync.syncWritingPrefs()]);
    expect(server.log.filter((r) => r === `GET ${DICTIONARY}`)).toEqual([`GET ${DICTIONARY}`]);
  });
});

describe('a change made while a reconciliation runs', () => {
  it('survives, words and ignored findings alike, and downloaded preferences still apply', async () => {
    await load({ dictionary: ['alpha'] });
    server.wordsOf().add('beta');
    server.prefs.set('u1', { picky: true, disabledRules: [] });
    server.during.set(`GET ${PREFS}`, () => {
      prefs.addDictionaryWord('gamma');
      prefs.removeDictionaryWord('alpha');
      prefs.ignoreIssue('CLICHE', 'Synergy');
    });
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ dictionary: ['beta', 'gamma'], pendingRemove: ['alpha'], ignored: ['CLICHE|synergy'], picky: true });
  });

  it('keeps local preferences changed meanwhile instead of the downloaded ones', async () => {
    server.prefs.set('u1', { picky: true, disabledRules: [] });
    server.during.set(`GET ${PREFS}`, () => prefs.disableRule('CLICHE'));
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ picky: false, disabledRules: ['CLICHE'], prefsDirty: true });
  });

  it('stays marked for upload when made during the upload', async () => {
    await load({ picky: true, disabledRules: ['CLICHE'], prefsDirty: true });
    server.during.set(`PUT ${PREFS}`, () => prefs.disableRule('HEDGING'));
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ disabledRules: ['CLICHE', 'HEDGING'], prefsDirty: true });
    server.during.clear();
    await sync.syncWritingPrefs();
    expect(server.bodies.at(-1)).toEqual({ picky: true, disabledRules: ['CLICHE', 'HEDGING'] });
    expect(stored().prefsDirty).toBe(false);
  });

  it('survives when another window wrote it to storage', async () => {
    await load({ dictionary: ['alpha'] });
    server.during.set(`GET ${PREFS}`, () =>
      localStorage.setItem(WRITING_PREFS_KEY, JSON.stringify({ dictionary: ['alpha', 'zeta'], enabled: false })),
    );
    server.wordsOf().add('beta');
    await sync.syncWritingPrefs();
    expect(stored()).toMatchObject({ dictionary: ['alpha', 'beta', 'zeta'], enabled: false });
  });
});

describe('startWritingSync', () => {
  const runs = () => server.log.filter((r) => r === `GET ${DICTIONARY}`).length;

  it('reconciles at once, when back online, every 300 s and 2 s after the last local change', async () => {
    vi.useFakeTimers();
    sync.startWritingSync();
    sync.startWritingSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs()).toBe(1);
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(runs()).toBe(2);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(runs()).toBe(3);
    prefs.addDictionaryWord('alpha');
    await vi.advanceTimersByTimeAsync(1500);
    prefs.addDictionaryWord('beta');
    await vi.advanceTimersByTimeAsync(1500);
    expect(runs()).toBe(3);
    await vi.advanceTimersByTimeAsync(500);
    expect(runs()).toBe(4);
    // Its own silent write schedules nothing.
    await vi.advanceTimersByTimeAsync(5000);
    expect(runs()).toBe(4);
  });
});
