// The writing preferences and personal dictionary, kept in local storage so
// every window shares them; a storage event brings another window's change.
import { useSyncExternalStore } from 'react';
import { isPlainObject, readText, writeJson } from '../shortcuts/storage';
import type { CheckOptions } from './types';

export const WRITING_PREFS_KEY = 'trovik-scrivo';

// The dictionary both this computer and the account held after the last
// reconciliation that fully succeeded, and whose account that was.
export interface AgreedWords {
  account: string;
  words: string[];
}

export interface WritingPrefs {
  enabled: boolean;
  picky: boolean;
  dictionary: string[];
  disabledRules: string[];
  ignored: string[];
  pendingRemove: string[];
  prefsDirty: boolean;
  agreed?: AgreedWords;
}

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.map((entry) => String(entry)) : []);

function readAgreed(value: unknown): AgreedWords | undefined {
  if (!isPlainObject(value) || typeof value.account !== 'string' || !Array.isArray(value.words)) return undefined;
  return { account: value.account, words: textList(value.words) };
}

// Forgiving: anything unreadable gives that field's default.
export function parseWritingPrefs(text: string | null): WritingPrefs {
  let stored: unknown;
  try {
    stored = text === null ? undefined : JSON.parse(text);
  } catch {
    stored = undefined;
  }
  const o = isPlainObject(stored) ? stored : {};
  const prefs: WritingPrefs = {
    enabled: o.enabled !== false,
    picky: o.picky === true,
    dictionary: textList(o.dictionary),
    disabledRules: textList(o.disabledRules),
    ignored: textList(o.ignored),
    pendingRemove: textList(o.pendingRemove),
    prefsDirty: o.prefsDirty === true,
  };
  const agreed = readAgreed(o.agreed);
  if (agreed) prefs.agreed = agreed;
  return prefs;
}

// What storage holds now; with nothing stored (or no storage) this page's
// copy, which it has always written through.
export function readStoredPrefs(): WritingPrefs {
  const text = readText(WRITING_PREFS_KEY);
  return text === null ? snapshot : parseWritingPrefs(text);
}

let snapshot: WritingPrefs = parseWritingPrefs(readText(WRITING_PREFS_KEY));
const subscribers = new Set<() => void>();
const localChangeListeners = new Set<() => void>();

const notify = (listeners: Set<() => void>) => listeners.forEach((listener) => listener());

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key !== WRITING_PREFS_KEY) return;
    // The window that made the change schedules the reconciliation.
    snapshot = parseWritingPrefs(readText(WRITING_PREFS_KEY));
    notify(subscribers);
  });
}

export function getWritingPrefs(): WritingPrefs {
  return snapshot;
}

// A local change (not silent) to picky or the rules marks them for upload.
export function updateWritingPrefs(patch: Partial<WritingPrefs>, silent = false): void {
  const next: WritingPrefs = { ...snapshot, ...patch };
  if (!silent && ('picky' in patch || 'disabledRules' in patch)) next.prefsDirty = true;
  snapshot = next;
  writeJson(WRITING_PREFS_KEY, next);
  notify(subscribers);
  if (!silent) notify(localChangeListeners);
}

export function subscribeWritingPrefs(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

// Called after every local (not silent) change.
export function onLocalWritingChange(listener: () => void): () => void {
  localChangeListeners.add(listener);
  return () => localChangeListeners.delete(listener);
}

export function useWritingPrefs(): WritingPrefs {
  return useSyncExternalStore(subscribeWritingPrefs, getWritingPrefs);
}

const normalizeWord = (word: string) => String(word).trim().toLowerCase();

export function addDictionaryWord(word: string): void {
  const w = normalizeWord(word);
  if (!w || snapshot.dictionary.includes(w)) return;
  updateWritingPrefs({
    dictionary: [...snapshot.dictionary, w],
    pendingRemove: snapshot.pendingRemove.filter((pending) => pending !== w),
  });
}

// The account's copy is deleted by the next reconciliation.
export function removeDictionaryWord(word: string): void {
  const w = normalizeWord(word);
  if (!w) return;
  updateWritingPrefs({
    dictionary: snapshot.dictionary.filter((entry) => entry !== w),
    pendingRemove: snapshot.pendingRemove.includes(w) ? snapshot.pendingRemove : [...snapshot.pendingRemove, w],
  });
}

export function ignoreKey(ruleId: string, text: string): string {
  return `${ruleId}|${text.toLowerCase()}`;
}

export function ignoreIssue(ruleId: string, text: string): void {
  const key = ignoreKey(ruleId, text);
  if (!snapshot.ignored.includes(key)) updateWritingPrefs({ ignored: [...snapshot.ignored, key] });
}

export function disableRule(ruleId: string): void {
  if (!snapshot.disabledRules.includes(ruleId)) updateWritingPrefs({ disabledRules: [...snapshot.disabledRules, ruleId] });
}

export function checkOptionsFromPrefs(prefs: WritingPrefs): CheckOptions & { dictionary: Set<string> } {
  return {
    picky: prefs.picky,
    disabledRules: prefs.disabledRules,
    disabledCategories: [],
    dictionary: new Set(prefs.dictionary),
  };
}
