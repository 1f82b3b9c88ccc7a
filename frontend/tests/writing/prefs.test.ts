// The writing preferences: the forgiving read, changes here and from other
// windows, the personal dictionary and the check options.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseWritingPrefs, WRITING_PREFS_KEY } from '../../src/sync/writingPrefs';

type Prefs = typeof import('../../src/sync/writingPrefs');
let prefs: Prefs;

const DEFAULTS = { enabled: true, picky: false, dictionary: [], disabledRules: [], ignored: [], pendingRemove: [], prefsDirty: false };
const stored = () => JSON.parse(localStorage.getItem(WRITING_PREFS_KEY) ?? 'null');

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  prefs = await import('../../src/sync/writingPrefs');
});
afterEach(() => vi.restoreAllMocks());

describe('reading "trovik-scrivo"', () => {
  it.each<[string, string | null, object]>([
    ['nothing stored', null, DEFAULTS],
    ['text that is not JSON', '{"picky": tru', DEFAULTS],
    ['a list', '[1, 2]', DEFAULTS],
    ['a plain text', '"picky"', DEFAULTS],
    ['the switches set', '{"enabled": false, "picky": true, "prefsDirty": true}', { ...DEFAULTS, enabled: false, picky: true, prefsDirty: true }],
    ['switches that are not booleans', '{"enabled": 0, "picky": "true", "prefsDirty": 1}', DEFAULTS],
    [
      'lists with entries that are not texts, and lists that are not lists',
      '{"dictionary": [1, null, "x"], "ignored": "A|b", "disabledRules": {"0": "X"}, "pendingRemove": [true]}',
      { ...DEFAULTS, dictionary: ['1', 'null', 'x'], pendingRemove: ['true'] },
    ],
    ['an agreed set', '{"agreed": {"account": "u1", "words": ["a", 2]}}', { ...DEFAULTS, agreed: { account: 'u1', words: ['a', '2'] } }],
    ['an agreed set without an account text', '{"agreed": {"account": 7, "words": []}}', DEFAULTS],
    ['an agreed set without a word list', '{"agreed": {"account": "u1", "words": "a"}}', DEFAULTS],
    ['an agreed set that is a list', '{"agreed": ["u1"]}', DEFAULTS],
  ])('%s', (_case, text, expected) => {
    expect(parseWritingPrefs(text)).toEqual(expected);
  });

  it('is what the page starts with', async () => {
    localStorage.setItem(WRITING_PREFS_KEY, '{"picky": true, "dictionary": ["kubernetes"]}');
    vi.resetModules();
    const fresh: Prefs = await import('../../src/sync/writingPrefs');
    expect(fresh.getWritingPrefs()).toMatchObject({ picky: true, dictionary: ['kubernetes'] });
  });
});

describe('updateWritingPrefs', () => {
  it('stores the fields in order and marks a local picky or rules change dirty', () => {
    prefs.updateWritingPrefs({ picky: true });
    expect(Object.keys(stored())).toEqual(['enabled', 'picky', 'dictionary', 'disabledRules', 'ignored', 'pendingRemove', 'prefsDirty']);
    expect(stored()).toMatchObject({ picky: true, prefsDirty: true });
  });

  it.each<[string, object, boolean, boolean]>([
    ['picky, not silent', { picky: true }, false, true],
    ['the rules, not silent', { disabledRules: ['X'] }, false, true],
    ['picky, silent', { picky: true }, true, false],
    ['the dictionary', { dictionary: ['x'] }, false, false],
    ['the enabled switch', { enabled: false }, false, false],
  ])('%s: dirty %s', (_case, patch, silent, dirty) => {
    prefs.updateWritingPrefs(patch, silent);
    expect(prefs.getWritingPrefs().prefsDirty).toBe(dirty);
  });

  it('tells subscribers of every change and the local-change listeners only of changes that are not silent', () => {
    const seen: string[] = [];
    prefs.subscribeWritingPrefs(() => seen.push('subscriber'));
    prefs.onLocalWritingChange(() => seen.push('local'));
    prefs.updateWritingPrefs({ enabled: false });
    prefs.updateWritingPrefs({ enabled: true }, true);
    expect(seen).toEqual(['subscriber', 'local', 'subscriber']);
  });

  it('keeps the change for this page when storage refuses it', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    prefs.updateWritingPrefs({ picky: true });
    expect(prefs.getWritingPrefs().picky).toBe(true);
  });

  it('gives a new snapshot on a change and the same one until then', () => {
    const before = prefs.getWritingPrefs();
    expect(prefs.getWritingPrefs()).toBe(before);
    prefs.updateWritingPrefs({ picky: true });
    expect(prefs.getWritingPrefs()).not.toBe(before);
  });
});

describe("another window's change", () => {
  it('is read again and told to subscribers, without a local change', () => {
    const seen: string[] = [];
    prefs.subscribeWritingPrefs(() => seen.push('subscriber'));
    prefs.onLocalWritingChange(() => seen.push('local'));
    localStorage.setItem(WRITING_PREFS_KEY, '{"dictionary": ["zeta"]}');
    window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-theme' }));
    expect(prefs.getWritingPrefs().dictionary).toEqual([]);
    window.dispatchEvent(new StorageEvent('storage', { key: WRITING_PREFS_KEY }));
    expect(prefs.getWritingPrefs().dictionary).toEqual(['zeta']);
    expect(seen).toEqual(['subscriber']);
  });

  it('re-renders useWritingPrefs', () => {
    const { result } = renderHook(() => prefs.useWritingPrefs());
    expect(result.current.picky).toBe(false);
    act(() => {
      localStorage.setItem(WRITING_PREFS_KEY, '{"picky": true}');
      window.dispatchEvent(new StorageEvent('storage', { key: WRITING_PREFS_KEY }));
    });
    expect(result.current.picky).toBe(true);
    act(() => prefs.updateWritingPrefs({ picky: false }));
    expect(result.current.picky).toBe(false);
  });
});

describe('the personal dictionary', () => {
  it('adds a word trimmed and lower-cased, once, and queues a removed one for deletion', () => {
    const changes = vi.fn();
    prefs.subscribeWritingPrefs(changes);
    prefs.addDictionaryWord(' Kubernetes ');
    prefs.addDictionaryWord('kubernetes');
    prefs.addDictionaryWord('   ');
    expect(changes).toHaveBeenCalledTimes(1);
    expect(prefs.getWritingPrefs()).toMatchObject({ dictionary: ['kubernetes'], pendingRemove: [] });
    prefs.removeDictionaryWord('KUBERNETES');
    prefs.removeDictionaryWord('kubernetes');
    expect(prefs.getWritingPrefs()).toMatchObject({ dictionary: [], pendingRemove: ['kubernetes'] });
    prefs.addDictionaryWord('Kubernetes');
    expect(prefs.getWritingPrefs()).toMatchObject({ dictionary: ['kubernetes'], pendingRemove: [] });
  });

  it('never marks the preferences dirty', () => {
    prefs.addDictionaryWord('alpha');
    prefs.removeDictionaryWord('alpha');
    expect(prefs.getWritingPrefs().prefsDirty).toBe(false);
  });
});

describe('ignoring and turning off', () => {
  it('ignores a rule on a text in any case, once', () => {
    expect(prefs.ignoreKey('COMMON_MISSPELLING', 'Teh')).toBe('COMMON_MISSPELLING|teh');
    prefs.ignoreIssue('COMMON_MISSPELLING', 'Teh');
    prefs.ignoreIssue('COMMON_MISSPELLING', 'TEH');
    expect(prefs.getWritingPrefs()).toMatchObject({ ignored: ['COMMON_MISSPELLING|teh'], prefsDirty: false });
  });

  it('turns a rule off once and marks the preferences dirty', () => {
    prefs.disableRule('PASSIVE_VOICE');
    prefs.disableRule('PASSIVE_VOICE');
    expect(prefs.getWritingPrefs()).toMatchObject({ disabledRules: ['PASSIVE_VOICE'], prefsDirty: true });
  });

  it('gives check options with the dictionary as a set and no category off', () => {
    prefs.updateWritingPrefs({ picky: true, dictionary: ['alpha'], disabledRules: ['X'], ignored: ['A|b'] });
    expect(prefs.checkOptionsFromPrefs(prefs.getWritingPrefs())).toEqual({
      picky: true,
      disabledRules: ['X'],
      disabledCategories: [],
      dictionary: new Set(['alpha']),
    });
  });
});
