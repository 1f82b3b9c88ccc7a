// The spelling pass: words the dictionary does not know, with ranked
// corrections. The dictionary is loaded only when a check first needs it.
import type NSpell from 'nspell';
import { overlapsMask } from './mask';
import { matchCase } from './phrases';
import { COMMON_WORDS, CUSTOM_WORDS } from './tables/words';
import type { Mask, WritingIssue } from './types';

export { CUSTOM_WORDS, matchCase };

export type Speller = Pick<NSpell, 'correct' | 'suggest' | 'add'>;

let speller: Promise<Speller> | null = null;

async function buildSpeller(): Promise<Speller> {
  const [{ default: nspell }, aff, dic] = await Promise.all([
    import('nspell'),
    import('dictionary-en/index.aff?raw'),
    import('dictionary-en/index.dic?raw'),
  ]);
  const built = nspell(aff.default, dic.default);
  for (const word of CUSTOM_WORDS) {
    try {
      built.add(word);
    } catch {
      // A word the library refuses is left out.
    }
  }
  return built;
}

// Built once per page, on a zero-delay timer so the event that asked for the
// first check is not held up; every caller waits for the same promise.
export function loadSpeller(): Promise<Speller> {
  speller ??= new Promise<Speller>((resolve, reject) => {
    setTimeout(() => buildSpeller().then(resolve, reject), 0);
  });
  return speller;
}

const COMMON_RANK = new Map<string, number>();
COMMON_WORDS.forEach((word, rank) => COMMON_RANK.set(word, rank));

export const SUBJECT_VERBS: ReadonlySet<string> = new Set(
  'is are was were has have had will would can could should do does did goes went shows works looks makes needs wants seems'.split(' '),
);
const ARTICLES = new Set(['the', 'a', 'an']);
const SUBJECT_PRONOUNS = new Set('this that these those it he she we they i you who'.split(' '));

// Lower scores first; ties keep their order.
export function rankSuggestions(word: string, candidates: readonly string[], nextWord?: string | null): string[] {
  const lower = word.toLowerCase();
  const beforeVerb = !!nextWord && SUBJECT_VERBS.has(nextWord.toLowerCase());
  const scored = candidates.map((candidate, position) => {
    const c = candidate.toLowerCase();
    let score = COMMON_RANK.get(c) ?? 4000;
    if (c[0] !== lower[0]) score += 2500;
    score += 120 * Math.abs(candidate.length - word.length);
    if (lower.endsWith('s') && !c.endsWith('s')) score += 900;
    if (/[ -]/.test(candidate)) score += 300;
    if (beforeVerb) {
      if (ARTICLES.has(c)) score += 2200;
      if (SUBJECT_PRONOUNS.has(c)) score -= 900;
    }
    return { candidate, score: score + 10 * position };
  });
  return scored.sort((a, b) => a.score - b.score).map((s) => s.candidate);
}

const TOKEN = /[A-Za-z][A-Za-z'’]*[A-Za-z]|[A-Za-z]/g;
const CONTRACTION_END = /'(?:s|ll|re|ve|d|m|t)$/i;
const NEXT_WORD = /\s+([A-Za-z']+)/y;
const CANDIDATES = 12;
const KEPT = 5;
const CACHE_LIMIT = 2000;
// No English word is this long, and the speller's search for suggestions
// grows with the length (seconds for a few hundred letters): a longer token
// gets none, and so no finding.
const LONGEST_WORD = 64;

const suggestionCache = new Map<string, string[]>();

// Whether the text before `index` is empty or ends a sentence, a line, a
// quotation or an opening bracket (then optional whitespace).
function atSentenceStart(text: string, index: number): boolean {
  let i = index - 1;
  while (i >= 0 && /\s/.test(text[i]) && text[i] !== '\n') i--;
  return i < 0 || '.!?:\n"“('.includes(text[i]);
}

function prefixFallback(speller: Speller, lower: string): string[] {
  const shortest = Math.max(5, Math.ceil(lower.length * 0.6));
  for (let n = lower.length - 1; n >= shortest; n--) {
    const prefix = lower.slice(0, n);
    if (speller.correct(prefix)) return [prefix];
  }
  return [];
}

function suggestionsFor(speller: Speller, token: string, nextWord: string | null): string[] {
  const lower = token.toLowerCase();
  // The word as written: the speller answers a capitalized word with
  // capitalized suggestions, which a lower-case one must not be offered.
  const key = `${token}|${(nextWord ?? '').toLowerCase()}`;
  const cached = suggestionCache.get(key);
  if (cached) return cached;
  if (token.length > LONGEST_WORD) return [];
  const candidates = [...new Set([...speller.suggest(token), ...speller.suggest(lower)])].slice(0, CANDIDATES);
  let ranked = rankSuggestions(token, candidates, nextWord).slice(0, KEPT);
  if (!ranked.length && token.replace(/'/g, '').length >= 7) ranked = prefixFallback(speller, lower);
  if (suggestionCache.size > CACHE_LIMIT) suggestionCache.clear();
  suggestionCache.set(key, ranked);
  return ranked;
}

export interface SpellOptions {
  dictionary?: ReadonlySet<string>;
  mask?: Mask;
}

export function spellMatches(speller: Speller, text: string, { dictionary, mask }: SpellOptions = {}): WritingIssue[] {
  const issues: WritingIssue[] = [];
  const words = dictionary ?? new Set<string>();
  const ranges = mask ?? [];
  TOKEN.lastIndex = 0;
  for (let m = TOKEN.exec(text); m; m = TOKEN.exec(text)) {
    const start = m.index;
    const end = start + m[0].length;
    const token = m[0].replace(/’/g, "'");
    if (token.length <= 2 || token === token.toUpperCase() || overlapsMask(ranges, start, end)) continue;
    const lower = token.toLowerCase();
    if (words.has(lower)) continue;
    const stem = token.replace(CONTRACTION_END, '');
    if (stem !== token && (speller.correct(stem) || stem === stem.toUpperCase())) continue;
    if (speller.correct(token)) continue;
    if (token[0] !== lower[0]) {
      // A capital inside a sentence marks a name.
      if (!atSentenceStart(text, start) || speller.correct(lower)) continue;
    }
    NEXT_WORD.lastIndex = end;
    const nextWord = NEXT_WORD.exec(text)?.[1] ?? null;
    const suggestions = suggestionsFor(speller, token, nextWord);
    if (!suggestions.length) continue;
    const replacements = suggestions.map((s) => matchCase(token, s));
    issues.push({
      id: 'SPELLING',
      message: `"${token}" doesn't look like a word. Did you mean "${replacements[0]}"?`,
      shortMessage: 'Spelling',
      offset: start,
      length: end - start,
      replacements: replacements.map((value) => ({ value })),
      category: 'spelling',
      severity: 'error',
      picky: false,
      autocorrect: false,
      source: 'spell',
    });
  }
  return issues;
}
