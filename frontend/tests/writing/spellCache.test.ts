// The suggestion cache's limit, on a page whose cache starts empty.
import { expect, it } from 'vitest';
import { spellMatches, type Speller } from '../../src/sync/SpellCore';

it('empties the suggestion cache once it holds more than 2,000 entries', () => {
  const asked: string[] = [];
  const unknownWords: Speller = {
    correct: () => false,
    suggest: (w) => {
      asked.push(w);
      return ['x'];
    },
    add: () => unknownWords as never,
  };
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const word = (n: number) => `q${letters[Math.floor(n / 676) % 26]}${letters[Math.floor(n / 26) % 26]}${letters[n % 26]}`;
  spellMatches(unknownWords, Array.from({ length: 2000 }, (_, i) => word(i)).join(' '));
  const askedFor = (w: string) => asked.filter((a) => a === w).length;
  expect(askedFor(word(0))).toBe(2);
  // 2,000 entries: still kept; this adds the 2,001st.
  spellMatches(unknownWords, `${word(0)} ${word(1)}`);
  expect(askedFor(word(0))).toBe(2);
  spellMatches(unknownWords, 'qzzz');
  spellMatches(unknownWords, `${word(0)} ${word(1)}`);
  expect(askedFor(word(0))).toBe(4);
});
