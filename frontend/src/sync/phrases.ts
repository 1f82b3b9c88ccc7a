// Building blocks of the rule patterns. Patterns never combine the "u" and
// "i" flags: without "u", \w and \b stay ASCII and "ſ" or the Kelvin sign do
// not match s or k.

const SPECIAL = /[.*+?^${}()|[\]\\/]/g;
const WORD_CHAR = /\w/;

export function escapeRegExp(text: string): string {
  return text.replace(SPECIAL, '\\$&');
}

function byLengthDescending(items: Iterable<string>): string[] {
  return [...items].sort((a, b) => b.length - a.length);
}

// Alternatives for a list of words or phrases, longest first so that a
// longer one wins where both would match; a blank matches any whitespace run.
export function alternatives(items: Iterable<string>): string {
  return byLengthDescending(items)
    .map((item) => escapeRegExp(item).replace(/ /g, '\\s+'))
    .join('|');
}

// One of the items between word boundaries.
export function anyWord(items: Iterable<string>): string {
  return `\\b(?:${alternatives(items)})\\b`;
}

// The pattern of a phrase table: one capture group, global, case-insensitive.
// A phrase needs a word boundary only on a side that ends in a word character
// ("in my opinion," or "does that make sense?" need none after them).
export function phrasePattern(phrases: Iterable<string>): RegExp {
  const parts = byLengthDescending(phrases).map((phrase) => {
    const body = escapeRegExp(phrase).replace(/ /g, '\\s+');
    const before = WORD_CHAR.test(phrase[0] ?? '') ? '\\b' : '';
    const after = WORD_CHAR.test(phrase[phrase.length - 1] ?? '') ? '\\b' : '';
    return before + body + after;
  });
  return new RegExp(`(${parts.join('|')})`, 'gi');
}

// A matched phrase as its table key.
export function normalizePhrase(text: string): string {
  return text.toLowerCase().replace(/\s+/g, ' ');
}

// The replacement in the letter case of the source: all capitals for a
// shouted source of two or more characters, else a capital first letter when
// the source starts with one.
export function matchCase(source: string, replacement: string): string {
  if (!source || !replacement) return replacement;
  if (source.length > 1 && source === source.toUpperCase() && /[A-Z]/.test(source)) return replacement.toUpperCase();
  const first = source[0];
  if (first !== first.toLowerCase()) return replacement[0].toUpperCase() + replacement.slice(1);
  return replacement;
}
