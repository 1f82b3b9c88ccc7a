// The word tables against their stated sizes: a missing or doubled entry is
// the likeliest slip in data this long.
import dic from 'dictionary-en/index.dic?raw';
import { describe, expect, it } from 'vitest';
import { COMMON_MISSPELLINGS, CONFUSED_PHRASES, INTENSIFIER_UPGRADES, RULES, SENTENCE_RULES, WORDY_PHRASES } from '../../src/sync/GrammarRules';
import { rankSuggestions } from '../../src/sync/SpellCore';
import { LETTER_ACRONYMS, PROPER_NOUNS, THIRD_PERSON_FORMS } from '../../src/sync/tables/correctness';
import { CLICHES, FORMAL_PHRASES, HEDGING_PHRASES, INCLUSIVE_TERMS, REDUNDANT_PHRASES } from '../../src/sync/tables/style';
import { COMMON_WORDS, CUSTOM_WORDS } from '../../src/sync/tables/words';

describe('table sizes', () => {
  it.each<[string, { size: number } | readonly string[], number]>([
    ['COMMON_MISSPELLINGS', COMMON_MISSPELLINGS, 300],
    ['CONFUSED_PHRASES', CONFUSED_PHRASES, 96],
    ['THIRD_PERSON_FORMS', THIRD_PERSON_FORMS, 82],
    ['LETTER_ACRONYMS', new Set(LETTER_ACRONYMS), 94],
    ['PROPER_NOUNS', new Set(PROPER_NOUNS), 73],
    ['WORDY_PHRASES', WORDY_PHRASES, 131],
    ['REDUNDANT_PHRASES', new Set(REDUNDANT_PHRASES), 42],
    ['FORMAL_PHRASES', new Set(FORMAL_PHRASES), 24],
    ['INTENSIFIER_UPGRADES', INTENSIFIER_UPGRADES, 126],
    ['HEDGING_PHRASES', HEDGING_PHRASES, 21],
    ['CLICHES', new Set(CLICHES), 48],
    ['INCLUSIVE_TERMS', INCLUSIVE_TERMS, 40],
    ['CUSTOM_WORDS', CUSTOM_WORDS, 342],
    ['CUSTOM_WORDS distinct', new Set(CUSTOM_WORDS), 339],
    ['COMMON_WORDS', COMMON_WORDS, 690],
  ])('%s', (_name, table, size) => {
    expect('size' in table ? table.size : table.length).toBe(size);
  });

  it('keeps redundant and formal phrases among the wordy ones, and every key in lower case', () => {
    expect([...REDUNDANT_PHRASES, ...FORMAL_PHRASES].filter((p) => !WORDY_PHRASES.has(p))).toEqual([]);
    const keys = [...COMMON_MISSPELLINGS.keys(), ...CONFUSED_PHRASES.keys(), ...WORDY_PHRASES.keys(), ...HEDGING_PHRASES.keys(), ...CUSTOM_WORDS, ...COMMON_WORDS];
    expect(keys.filter((k) => k !== k.toLowerCase())).toEqual([]);
    expect(LETTER_ACRONYMS.filter((a) => a !== a.toUpperCase())).toEqual([]);
  });

  it('forms the third person with the listed exceptions', () => {
    expect(['go', 'have', 'study', 'watch', 'want', 'wish'].map((v) => THIRD_PERSON_FORMS.get(v))).toEqual(['goes', 'has', 'studies', 'watches', 'wants', 'wishes']);
  });

  it('gives a word listed twice its later common-word rank', () => {
    // "issue" sits at 139 and again at 659; "is" (100) scores 350 here, between
    // the two ranks of "issue" plus its length penalty.
    expect([COMMON_WORDS.indexOf('issue'), COMMON_WORDS.lastIndexOf('issue'), COMMON_WORDS.indexOf('is')]).toEqual([139, 659, 100]);
    expect(rankSuggestions('isue', ['issue', 'is'])).toEqual(['is', 'issue']);
  });

  it('has the en_US word list of 49,568 entries', () => {
    const lines = dic.split('\n').filter(Boolean);
    expect(lines[0]).toBe('49568');
    expect(lines.length - 1).toBe(49568);
  });
});

describe('the rule list', () => {
  it('runs the 42 correctness rules, the 8 style rules and the sentence rule in engine order', () => {
    expect(RULES.map((r) => r.id)).toEqual([
      'COMMON_MISSPELLING', 'CONFUSED_PHRASE', 'A_AN_VOWEL', 'AN_A_CONSONANT', 'HE_SHE_IT_VERB', 'HE_SHE_IT_DONT', 'ITS_A',
      'THEIR_THEYRE', 'EVERYDAY_ADVERB', 'PLURAL_SUBJECT_WAS', 'I_IS', 'DOUBLE_NEGATIVE', 'ITS_IT_S', 'YOUR_YOURE', 'YOURE_YOUR',
      'THEN_THAN', 'AFFECT_EFFECT', 'EFFECT_AFFECT', 'COMMA_SPLICE', 'WHO_WHOM', 'LOOSE_LOSE', 'MISSING_APOSTROPHE', 'LETS_LET_S',
      'TO_TOO', 'THEIR_THERE_VERB', 'THEYRE_THEIR', 'ME_AND_SUBJECT', 'SHOULD_HAVE_PAST', 'LOWERCASE_I', 'SENTENCE_CAPITALIZATION',
      'FIRST_WORD_LOWERCASE', 'PROPER_NOUN_LOWERCASE', 'REPEATED_WORD', 'MISSING_SPACE_AFTER_PUNCT', 'MISSING_SPACE_AFTER_COMMA',
      'MULTIPLE_SPACES', 'SPACE_BEFORE_PUNCT', 'DOUBLE_PUNCTUATION', 'ELLIPSIS_CHARACTER', 'COMMA_AFTER_INTRODUCTORY',
      'QUESTION_MARK_MISSING', 'EG_IE_ABBREVIATION',
      'WORDY_PHRASE', 'WEAK_INTENSIFIER', 'FILLER_WORD', 'PASSIVE_VOICE', 'HEDGING', 'CLICHE', 'NON_INCLUSIVE_LANGUAGE',
      'EXCLAMATION_OVERUSE',
    ]);
    expect(SENTENCE_RULES.map((r) => r.id)).toEqual(['SENTENCE_TOO_LONG']);
  });

  it('runs every style rule but the wordy one only in picky mode, as a suggestion', () => {
    const style = RULES.slice(42);
    expect(style.filter((r) => !r.picky).map((r) => r.id)).toEqual(['WORDY_PHRASE']);
    expect(new Set(style.map((r) => r.severity))).toEqual(new Set(['suggestion']));
  });
});
