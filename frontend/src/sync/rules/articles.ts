// Whether an all-capital word takes "an": read letter by letter it starts
// with a vowel sound on A E F H I L M N O R S X, read as a word on A E I O.
import { LETTER_ACRONYMS } from '../tables/correctness';

const LETTER_ACRONYM_SET = new Set(LETTER_ACRONYMS);

export function startsWithVowelSound(acronym: string): boolean {
  const word = acronym.toUpperCase();
  if (!word) return false;
  const byLetter = LETTER_ACRONYM_SET.has(word) || word.length <= 2 || !/[AEIOU]/.test(word.slice(1));
  return (byLetter ? 'AEFHILMNORSX' : 'AEIO').includes(word[0]);
}
