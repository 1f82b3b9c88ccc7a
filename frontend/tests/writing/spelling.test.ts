// The spelling pass with the real nspell and the en_US dictionary.
import { beforeAll, describe, expect, it } from 'vitest';
import { applyAll } from '../../src/sync/GrammarRules';
import { checkText, isFixable } from '../../src/sync/checkText';
import { buildIgnoreMask } from '../../src/sync/mask';
import { loadSpeller, rankSuggestions, spellMatches, type Speller } from '../../src/sync/SpellCore';

let speller: Speller;
beforeAll(async () => {
  speller = await loadSpeller();
});

const found = (text: string, dictionary?: Set<string>) =>
  spellMatches(speller, text, { dictionary, mask: buildIgnoreMask(text) }).map((i) => [
    text.slice(i.offset, i.offset + i.length),
    i.replacements[0].value,
  ]);

describe('the speller', () => {
  it('is built once, and knows the extra words', async () => {
    expect(loadSpeller()).toBe(loadSpeller());
    expect(await loadSpeller()).toBe(speller);
    expect(['kubernetes', 'webhook', 'tl;dr', 'nolari'].map((w) => speller.correct(w))).toEqual([true, true, true, true]);
  });
});

describe('which words are looked at', () => {
  it.each<[string, string, string[][]]>([
    ['capitals, two letters and shouting', "NASA said OK, DON'T ab", []],
    ['a name inside a sentence', 'I met Smithsen today', []],
    ['a capital at a sentence start', 'Yes. Smithsen left.', [['Smithsen', 'Smithson']]],
    ['a capital after a line break, a colon, a quote or a bracket', 'Note:\nWrold "Wrold" (Wrold', [['Wrold', 'World'], ['Wrold', 'World'], ['Wrold', 'World']]],
    ['contractions through their stems, with either apostrophe', "it's fine, we're here, it’s ok, they’ll go", []],
    ['a plain misspelling, ranked by how common the words are', 'the helo world', [['helo', 'help']]],
    ['addresses, paths and words with a digit', 'see https://x.io/helo and /usr/helo and helo2 and `helo`', []],
    ['a long word with only a prefix to offer', 'readingxqzw', [['readingxqzw', 'reading']]],
    ['a short word with nothing to offer', 'xqzw', []],
  ])('%s', (_case, text, expected) => {
    expect(found(text)).toEqual(expected);
  });

  it('leaves words of the personal dictionary alone, in any case', () => {
    expect(found('Helo there, helo HELO', new Set(['helo']))).toEqual([]);
  });

  it('records the finding with ranked suggestions in the case of the word', () => {
    const [issue] = spellMatches(speller, 'thsi is it');
    expect(issue).toEqual({
      id: 'SPELLING',
      message: '"thsi" doesn\'t look like a word. Did you mean "this"?',
      shortMessage: 'Spelling',
      offset: 0,
      length: 4,
      replacements: [{ value: 'this' }, { value: 'Thai' }],
      category: 'spelling',
      severity: 'error',
      picky: false,
      autocorrect: false,
      source: 'spell',
    });
    expect(spellMatches(speller, 'Thsi is')[0].replacements[0].value).toBe('This');
    expect(spellMatches(speller, 'the wrold')[0].replacements.map((r) => r.value)).toEqual(['world', 'wold']);
  });

  it('keeps UTF-16 offsets across surrogate pairs, CR LF and the typographic apostrophe', () => {
    const text = '😀 helo\r\n👍🏽 wrold’s end';
    expect(found(text)).toEqual([
      ['helo', 'help'],
      ['wrold’s', "world's"],
    ]);
  });
});

describe('rankSuggestions', () => {
  it.each<[string, string[], string | null, string[]]>([
    ['tht', ['the', 'that'], 'is', ['that', 'the']],
    ['tht', ['the', 'that'], null, ['the', 'that']],
    ['ths', ['the', 'this'], null, ['this', 'the']],
    ['teh', ['ten', 'eh', 'the'], null, ['the', 'ten', 'eh']],
    ['cats', ['cat', 'cast'], null, ['cast', 'cat']],
    ['abot', ['a-bot', 'about'], null, ['about', 'a-bot']],
    ['zzq', ['zax', 'zap'], null, ['zax', 'zap']],
  ])('%s among %j before %s', (word, candidates, next, expected) => {
    expect(rankSuggestions(word, candidates, next)).toEqual(expected);
  });
});

describe('the suggestion cache', () => {
  it('ranks a word before the same next word once per page', () => {
    const asked: string[] = [];
    const counting: Speller = {
      correct: (w) => speller.correct(w),
      suggest: (w) => {
        asked.push(w);
        return speller.suggest(w);
      },
      add: (w) => speller.add(w),
    };
    spellMatches(counting, 'Wrlod plan. Wrlod plan. Wrlod  Plan');
    expect(asked).toEqual(['Wrlod', 'wrlod']);
    spellMatches(counting, 'Wrlod there');
    expect(asked).toEqual(['Wrlod', 'wrlod', 'Wrlod', 'wrlod']);
    // Longer than any word: not worth the speller's long search.
    spellMatches(counting, `a ${'qwertyuiop'.repeat(7)} b`);
    expect(asked).toHaveLength(4);
  });
});

describe('checkText', () => {
  it('merges rules and spelling, sorted, and its fixes give "I don\'t know"', async () => {
    const issues = await checkText('i dont know thsi bset plan');
    expect(issues.map((i) => [i.id, i.offset])).toEqual([
      ['LOWERCASE_I', 0],
      ['MISSING_APOSTROPHE', 2],
      ['COMMON_MISSPELLING', 12],
      ['SPELLING', 17],
    ]);
    expect(applyAll('i dont know', (await checkText('i dont know')).filter(isFixable))).toBe("I don't know");
  });

  it('skips the spelling pass when spelling is turned off, and a blank text entirely', async () => {
    expect(await checkText('the bset plan', { disabledCategories: ['spelling'] })).toEqual([]);
    expect(await checkText('  \n\t')).toEqual([]);
  });

  it('takes the personal dictionary as a list in any case', async () => {
    expect(await checkText('the bset plan', { dictionary: ['BSET'] })).toEqual([]);
  });

  it('fails when the spell checker fails', () => {
    const broken: Speller = {
      correct: () => {
        throw new Error('dictionary gone');
      },
      suggest: () => [],
      add: () => broken as never,
    };
    expect(() => spellMatches(broken, 'some words')).toThrow('dictionary gone');
  });
});
