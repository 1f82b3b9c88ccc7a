// Reconciles the personal dictionary, picky mode and the turned-off rules
// with the signed-in account through the backend's writing area. Every
// failure is silent: the preferences then simply stay local.
import { getAuthState, writingApi } from '../shortcuts/commands';
import { isPlainObject } from '../shortcuts/storage';
import {
  getWritingPrefs,
  onLocalWritingChange,
  readStoredPrefs,
  updateWritingPrefs,
  type AgreedWords,
  type WritingPrefs,
} from './writingPrefs';

const DICTIONARY_PATH = '/api/writing/dictionary';
const PREFS_PATH = '/api/writing/prefs';
export const SYNC_INTERVAL_MS = 300_000;
export const CHANGE_DELAY_MS = 2000;

type SyncedPrefs = Pick<WritingPrefs, 'picky' | 'disabledRules'>;

// Lists compared as sets of equal length.
function sameWords(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(b);
  return a.every((word) => set.has(word));
}

function sameAgreed(a: AgreedWords | undefined, b: AgreedWords | undefined): boolean {
  if (!a || !b) return a === b;
  return a.account === b.account && sameWords(a.words, b.words);
}

async function signedInAccount(): Promise<string | null> {
  const auth = await getAuthState();
  const user = isPlainObject(auth) ? auth.user : null;
  const id = isPlainObject(user) ? user.id : null;
  return typeof id === 'string' && id ? id : null;
}

// The account's words, or null for a reply that holds no list of them.
function serverWords(reply: unknown): Set<string> | null {
  if (!isPlainObject(reply) || !Array.isArray(reply.words)) return null;
  const words = new Set<string>();
  for (const entry of reply.words) {
    if (isPlainObject(entry) && entry.word !== undefined && entry.word !== null) words.add(String(entry.word).toLowerCase());
  }
  return words;
}

// Field by field: a value of the wrong type keeps the local one.
function downloadedPrefs(reply: unknown, local: SyncedPrefs): SyncedPrefs {
  const prefs = isPlainObject(reply) && isPlainObject(reply.prefs) ? reply.prefs : {};
  return {
    picky: typeof prefs.picky === 'boolean' ? prefs.picky : local.picky,
    disabledRules: Array.isArray(prefs.disabledRules) ? prefs.disabledRules.map((rule) => String(rule)) : local.disabledRules,
  };
}

interface Outcome {
  account: string;
  merged: string[];
  stillPending: string[];
  agreedReached: boolean;
  downloaded: SyncedPrefs | null;
  uploaded: SyncedPrefs | null;
}

async function exchange(account: string, start: WritingPrefs): Promise<Outcome | null> {
  // The last agreed set of another account says nothing about this one.
  const agreed = start.agreed?.account === account ? new Set(start.agreed.words) : null;

  const server = serverWords(await writingApi('GET', DICTIONARY_PATH, null));
  if (!server) return null;

  const stillPending: string[] = [];
  for (const word of start.pendingRemove) {
    try {
      await writingApi('DELETE', `${DICTIONARY_PATH}/${encodeURIComponent(word)}`, null);
      server.delete(word);
    } catch {
      stillPending.push(word);
    }
  }

  // With an agreed set, a word the account lost since was removed on
  // another device, and only words new here go up; without one the two
  // sides are joined, so nothing is deleted on either.
  const removedElsewhere = new Set(agreed ? start.dictionary.filter((w) => agreed.has(w) && !server.has(w)) : []);
  const upload = start.dictionary.filter((w) => !server.has(w) && !agreed?.has(w));
  let uploadedWords = true;
  if (upload.length) {
    try {
      await writingApi('POST', DICTIONARY_PATH, { words: upload });
      upload.forEach((w) => server.add(w));
    } catch {
      uploadedWords = false;
    }
  }
  const pending = new Set(stillPending);
  const merged = [...new Set([...start.dictionary.filter((w) => !removedElsewhere.has(w)), ...server])]
    .filter((w) => !pending.has(w))
    .sort();

  let downloaded: SyncedPrefs | null = null;
  let uploaded: SyncedPrefs | null = null;
  if (start.prefsDirty) {
    uploaded = { picky: start.picky, disabledRules: start.disabledRules };
    await writingApi('PUT', PREFS_PATH, uploaded);
  } else {
    downloaded = downloadedPrefs(await writingApi('GET', PREFS_PATH, null), start);
  }
  return {
    account,
    merged,
    stillPending,
    agreedReached: stillPending.length === 0 && uploadedWords,
    downloaded,
    uploaded,
  };
}

// Applies what the exchange found, against its starting snapshot, to what
// storage holds now: a change made meanwhile, here or in another window,
// stays.
function commit(start: WritingPrefs, outcome: Outcome): void {
  const fresh = readStoredPrefs();
  const merged = new Set(outcome.merged);
  const startWords = new Set(start.dictionary);
  const removed = new Set(start.dictionary.filter((w) => !merged.has(w)));
  const cleared = new Set(start.pendingRemove.filter((w) => !outcome.stillPending.includes(w)));

  const dictionary = fresh.dictionary.filter((w) => !removed.has(w));
  for (const word of outcome.merged) {
    if (!startWords.has(word) && !dictionary.includes(word) && !fresh.pendingRemove.includes(word)) dictionary.push(word);
  }
  dictionary.sort();
  const pendingRemove = fresh.pendingRemove.filter((w) => !cleared.has(w));

  let { picky, disabledRules, prefsDirty } = fresh;
  if (outcome.downloaded && !fresh.prefsDirty) ({ picky, disabledRules } = outcome.downloaded);
  // A change made while the upload ran stays marked for the next one.
  if (outcome.uploaded && fresh.picky === outcome.uploaded.picky && sameWords(fresh.disabledRules, outcome.uploaded.disabledRules)) {
    prefsDirty = false;
  }
  // Another account's agreed set is dropped; it says nothing about this one.
  const kept = fresh.agreed?.account === outcome.account ? fresh.agreed : undefined;
  const agreed = outcome.agreedReached ? { account: outcome.account, words: outcome.merged } : kept;

  const unchanged =
    sameWords(dictionary, fresh.dictionary) &&
    sameWords(pendingRemove, fresh.pendingRemove) &&
    picky === fresh.picky &&
    sameWords(disabledRules, fresh.disabledRules) &&
    prefsDirty === fresh.prefsDirty &&
    sameAgreed(agreed, fresh.agreed);
  if (unchanged) return;
  updateWritingPrefs({ ...fresh, dictionary, pendingRemove, picky, disabledRules, prefsDirty, agreed }, true);
}

let running = false;

// One reconciliation; a call while one runs in this page returns at once.
export async function syncWritingPrefs(): Promise<void> {
  if (running) return;
  running = true;
  try {
    // Signed out, writing_api would only answer "Not signed in".
    const account = await signedInAccount();
    if (!account) return;
    const start = getWritingPrefs();
    const outcome = await exchange(account, start);
    if (outcome) commit(start, outcome);
  } catch {
    // The backend refused or could not be reached: everything stays local.
  } finally {
    running = false;
  }
}

let started = false;
let changeTimer: ReturnType<typeof setTimeout> | undefined;

// At once, when the network is back, every five minutes, and shortly after
// the last local change. Only the first call in a page starts it.
export function startWritingSync(): void {
  if (started) return;
  started = true;
  const run = () => void syncWritingPrefs();
  run();
  window.addEventListener('online', run);
  setInterval(run, SYNC_INTERVAL_MS);
  onLocalWritingChange(() => {
    clearTimeout(changeTimer);
    changeTimer = setTimeout(run, CHANGE_DELAY_MS);
  });
}
