// The engine's pieces: the ignore mask, merging, replacements, sentences,
// syllables, statistics, letter case and the driver's limits.
import { describe, expect, it } from 'vitest';
import { applyAll, buildIgnoreMask, check, countSyllables, dedupe, matchCase, normalizePhrase, overlapsMask, phrasePattern, RULES, splitSentences, startsWithVowelSound, stats } from '../../src/sync/GrammarRules';
import { categoryGroup, isFixable } from '../../src/sync/checkText';
import { matchCase as spellMatchCase } from '../../src/sync/SpellCore';
import type { WritingIssue } from '../../src/sync/types';

const issue = (over: Partial<WritingIssue>): WritingIssue => ({
  id: 'X',
  message: '',
  shortMessage: '',
  offset: 0,
  length: 1,
  replacements: [],
  category: 'grammar',
  severity: 'warning',
  picky: false,
  autocorrect: false,
  source: 'rules',
  ...over,
});

describe('the ignore mask', () => {
  it.each([
    ['a web address', 'see https://example.com/teh?x=1. ok', 'https://example.com/teh?x=1'],
    ['an address with www', 'go to www.teh.org, now', 'www.teh.org'],
    ['an e-mail address', 'mail teh.x+y@exa-mple.co.uk now', 'teh.x+y@exa-mple.co.uk'],
    ['a mention with its blank', 'hi @tehuser and', ' @tehuser'],
    ['inline code', 'run `teh cmd` now', '`teh cmd`'],
    ['a fenced block', 'a\n```\nteh\n```\nb', '```\nteh\n```'],
    ['a Windows path', 'open C:\\teh\\file.txt now', 'C:\\teh\\file.txt'],
    ['a path with its blank', 'in /usr/teh/bin now', ' /usr/teh/bin'],
    ['a hex colour', 'color #abcdef here', '#abcdef'],
    ['a word with a digit', 'teh2 x', 'teh2'],
    ['a camelCase word', 'call tehFunction now', 'tehFunction'],
    ['a snake_case word', 'var teh_value now', 'teh_value'],
    ['a LaTeX command with an argument', 'see \\cite[p. 2]{teh} x', '\\cite[p. 2]{teh}'],
    ['any LaTeX command', 'x \\tehcmd* y', '\\tehcmd*'],
    ['display math', 'so $$teh\n$$ ok', '$$teh\n$$'],
    ['inline math', 'so $x^teh$ ok', '$x^teh$'],
    ['a LaTeX comment with its line break', 'a\n  % teh comment\nb', '\n  % teh comment'],
  ])('covers %s', (_kind, text, covered) => {
    const start = text.indexOf(covered);
    expect(buildIgnoreMask(text)).toContainEqual({ start, end: start + covered.length });
    // No rule looks inside it.
    expect(check(text, { picky: true }).filter((i) => i.id === 'COMMON_MISSPELLING')).toEqual([]);
  });

  it('leaves the punctuation after an address and plain text outside', () => {
    expect(buildIgnoreMask('Visit https://a.b/c, then stop.')).toEqual([{ start: 6, end: 19 }]);
    expect(buildIgnoreMask('no code here, just words $5 and 50% off')).toEqual([{ start: 26, end: 27 }, { start: 32, end: 34 }]);
  });

  it.each<[number, number, boolean]>([
    [0, 2, false],
    [0, 3, false],
    [2, 4, true],
    [4, 6, true],
    [6, 8, false],
    [9, 12, true],
  ])('[%i, %i) touches the mask: %s', (start, end, touches) => {
    expect(overlapsMask([{ start: 3, end: 6 }, { start: 10, end: 11 }], start, end)).toBe(touches);
  });
});

describe('phrase tables', () => {
  it('matches longest first, across any whitespace, with boundaries only beside word characters', () => {
    const pattern = phrasePattern(['a lot', 'a lot of', 'in my opinion,', 'make sense?']);
    const found = (text: string) => [...text.matchAll(pattern)].map((m) => m[0]);
    expect(found('A LOT  of ways, a\tlot, alot')).toEqual(['A LOT  of', 'a\tlot']);
    expect(found('in my opinion,x and make sense?!')).toEqual(['in my opinion,', 'make sense?']);
    expect(normalizePhrase('In  My\nOpinion,')).toBe('in my opinion,');
  });

  it('keeps \\w and \\b ASCII: the long s and the Kelvin sign are not s and k', () => {
    expect(check('seperate').map((i) => i.id)).toEqual(['COMMON_MISSPELLING']);
    expect(check('ſeperate', { picky: true })).toEqual([]);
    expect(check('It is \u212Aind of odd', { picky: true }).filter((i) => i.id === 'FILLER_WORD')).toEqual([]);
  });
});

describe('matchCase, in the engine and in the spelling pass', () => {
  it.each([
    ['teh', 'the', 'the'],
    ['Teh', 'the', 'The'],
    ['TEH', 'the', 'THE'],
    ['I', 'am', 'Am'],
    ['', 'the', 'the'],
    ['Teh', '', ''],
    ['9A', 'x', 'X'],
    ['99', 'x', 'x'],
    ['Éx', 'y', 'Y'],
  ])('%j shapes %j as %j', (source, replacement, expected) => {
    expect(matchCase(source, replacement)).toBe(expected);
    expect(spellMatchCase(source, replacement)).toBe(expected);
  });
});

describe('startsWithVowelSound', () => {
  it.each([
    ['FAQ', true],
    ['URL', false],
    ['NASA', false],
    ['OPEC', true],
    ['MP', true],
    ['XYZ', true],
    ['usb', false],
    ['', false],
  ])('%s: %s', (word, vowel) => {
    expect(startsWithVowelSound(word)).toBe(vowel);
  });
});

describe('dedupe', () => {
  const long = (over: Partial<WritingIssue>) => issue({ id: 'SENTENCE_TOO_LONG', severity: 'suggestion', ...over });
  it.each<[string, WritingIssue[], string[]]>([
    [
      'an error over a suggestion, whichever comes first',
      [issue({ id: 'S', severity: 'suggestion', offset: 0, length: 5 }), issue({ id: 'E', severity: 'error', offset: 2, length: 5 })],
      ['E'],
    ],
    [
      'the first of two of equal severity',
      [issue({ id: 'B', offset: 3, length: 4 }), issue({ id: 'A', offset: 1, length: 3 })],
      ['A'],
    ],
    [
      'the longer of two at one offset',
      [issue({ id: 'SHORT', offset: 1, length: 2 }), issue({ id: 'LONG', offset: 1, length: 6 })],
      ['LONG'],
    ],
    ['input order between equals', [issue({ id: 'FIRST' }), issue({ id: 'SECOND' })], ['FIRST']],
    [
      'a long sentence and the findings inside it',
      [long({ offset: 0, length: 50 }), issue({ id: 'IN', severity: 'error', offset: 10, length: 3 })],
      ['SENTENCE_TOO_LONG', 'IN'],
    ],
    [
      'two findings inside a long sentence still compete',
      [long({ offset: 0, length: 50 }), issue({ id: 'A', offset: 10, length: 4 }), issue({ id: 'B', offset: 12, length: 4 })],
      ['SENTENCE_TOO_LONG', 'A'],
    ],
    [
      'neighbours that only touch',
      [issue({ id: 'A', offset: 0, length: 3 }), issue({ id: 'B', offset: 3, length: 3 })],
      ['A', 'B'],
    ],
  ])('keeps %s', (_case, input, kept) => {
    expect(dedupe(input).map((i) => i.id)).toEqual(kept);
  });

  it('returns the findings sorted by offset', () => {
    const out = dedupe([issue({ id: 'C', offset: 9 }), issue({ id: 'A', offset: 1 }), issue({ id: 'B', offset: 5 })]);
    expect(out.map((i) => i.offset)).toEqual([1, 5, 9]);
  });
});

describe('applyAll', () => {
  it('turns "i dont know" into "I don\'t know" through its fixable findings', () => {
    const text = 'i dont know';
    expect(applyAll(text, check(text).filter(isFixable))).toBe("I don't know");
  });

  it('applies first replacements from the end, deletes empty ones and skips findings without one', () => {
    const text = 'abc def ghi';
    const fixes = [
      issue({ offset: 0, length: 3, replacements: [{ value: 'X' }, { value: 'Y' }] }),
      issue({ offset: 4, length: 4, replacements: [{ value: '' }] }),
      issue({ offset: 8, length: 3, replacements: [] }),
    ];
    expect(applyAll(text, fixes)).toBe('X ghi');
  });
});

describe('isFixable and groups', () => {
  it.each<[Partial<WritingIssue>, boolean]>([
    [{ category: 'spelling', severity: 'error', source: 'spell', replacements: [{ value: 'x' }] }, true],
    [{ category: 'typography', severity: 'warning', replacements: [{ value: 'x' }] }, true],
    [{ category: 'grammar', severity: 'suggestion', replacements: [{ value: 'x' }] }, false],
    [{ category: 'grammar', severity: 'error', replacements: [] }, false],
    [{ category: 'style', severity: 'error', replacements: [{ value: 'x' }] }, false],
    [{ category: 'clarity', severity: 'warning', replacements: [{ value: 'x' }] }, false],
    [{ category: 'tone', severity: 'warning', replacements: [{ value: 'x' }] }, false],
    [{ category: 'grammar', severity: 'error', source: 'languagetool' as 'rules', replacements: [{ value: 'x' }] }, false],
  ])('%j: %s', (over, fixable) => {
    expect(isFixable(issue(over))).toBe(fixable);
  });

  it.each([
    ['spelling', 'correctness'],
    ['punctuation', 'grammar'],
    ['capitalization', 'grammar'],
    ['wordiness', 'clarity'],
    ['style', 'style'],
    ['inclusive', 'delivery'],
    ['anything else', 'correctness'],
  ])('%s belongs to %s', (category, group) => {
    expect(categoryGroup(category)).toBe(group);
  });
});

describe('sentences', () => {
  it.each<[string, [string, number][]]>([
    ['One. Two!  Three?', [['One.', 0], ['Two!', 5], ['Three?', 11]]],
    ['He said "Go." Then left', [['He said "Go."', 0], ['Then left', 14]]],
    ['Line one\n\n  line two', [['Line one', 0], ['line two', 12]]],
    ['What?!... ok', [['What?!...', 0], ['ok', 10]]],
    ['   ', []],
    ['...', []],
  ])('%j', (text, expected) => {
    expect(splitSentences(text).map((s) => [s.text, s.offset])).toEqual(expected);
  });
});

describe('countSyllables', () => {
  it.each([
    ['', 0],
    ['123', 0],
    ['the', 1],
    ['Cat!', 1],
    ['table', 2],
    ['hopes', 1],
    ['played', 1],
    ['yellow', 2],
    ['beautiful', 4],
    ['readability', 5],
  ])('%j has %i', (word, count) => {
    expect(countSyllables(word)).toBe(count);
  });
});

describe('stats', () => {
  it('of "The cat sat."', () => {
    expect(stats('The cat sat.')).toMatchObject({
      characters: 12,
      charactersNoSpaces: 10,
      words: 3,
      uniqueWords: 3,
      sentences: 1,
      paragraphs: 1,
      avgWordsPerSentence: 3,
      avgSyllablesPerWord: 1,
      fleschReadingEase: 100,
      gradeLevel: 0,
      readabilityLabel: 'Very easy to read',
    });
  });

  it('of an empty or blank text is all zeros with an empty label', () => {
    for (const text of ['', '  \n ']) {
      expect(stats(text)).toEqual({
        characters: 0,
        charactersNoSpaces: 0,
        words: 0,
        uniqueWords: 0,
        sentences: 0,
        paragraphs: 0,
        avgWordsPerSentence: 0,
        avgSyllablesPerWord: 0,
        longWordsPct: 0,
        readingTimeSeconds: 0,
        speakingTimeSeconds: 0,
        fleschReadingEase: 0,
        gradeLevel: 0,
        readabilityLabel: '',
      });
    }
  });

  it('counts paragraphs, long words, times and a harder text', () => {
    const text = 'Organizational restructuring necessitates comprehensive evaluation.\n\n  \n\nIndividual contributors appreciate transparency, honestly — 42!';
    const s = stats(text);
    expect(s).toMatchObject({ words: 11, sentences: 2, paragraphs: 2, longWordsPct: 91, readingTimeSeconds: 3, speakingTimeSeconds: 4 });
    expect(s.readabilityLabel).toBe('Very difficult');
    expect(s.gradeLevel).toBeGreaterThan(12);
  });
});

describe('the driver', () => {
  it('looks at no more than 5,000 matches of a rule', () => {
    expect(check('teh, '.repeat(6000)).length).toBe(5000);
  });

  it('loses only the match whose handler throws', () => {
    const rule = RULES.find((r) => r.id === 'COMMON_MISSPELLING')!;
    const handler = rule.handler;
    let calls = 0;
    rule.handler = (...args) => {
      if (calls++ === 0) throw new Error('broken');
      return handler(...args);
    };
    try {
      expect(check('teh adn').map((i) => i.offset)).toEqual([4]);
    } finally {
      rule.handler = handler;
    }
  });

  it('gives nothing for an empty text or one that is not text', () => {
    expect(check('')).toEqual([]);
    expect(check(42)).toEqual([]);
    expect(check(null)).toEqual([]);
  });

  it('keeps offsets in UTF-16 units across surrogate pairs and CR LF', () => {
    const text = '😀 teh\r\n👍🏽 i dont\r\nknow';
    const found = check(text).map((i) => [i.id, text.slice(i.offset, i.offset + i.length)]);
    expect(found).toEqual([
      ['COMMON_MISSPELLING', 'teh'],
      ['LOWERCASE_I', ' i'],
      ['MISSING_APOSTROPHE', 'dont'],
    ]);
  });

  it('drops a spelling rule match that is in the personal dictionary, in any case given', () => {
    expect(check('teh adn', { dictionary: ['TEH'] }).map((i) => i.offset)).toEqual([4]);
    expect(check('teh adn', { dictionary: new Set(['adn']) }).map((i) => i.offset)).toEqual([0]);
  });

  it('runs the sentence rule only in picky mode and never merges it away', () => {
    const words = 'one two three four five six seven eight nine ten'.split(' ');
    const sentence = `The ${Array.from({ length: 37 }, (_, i) => words[i % 10]).join(' ')} teh end.`;
    expect(check(sentence).map((i) => i.id)).toEqual(['COMMON_MISSPELLING']);
    expect(check(sentence, { picky: true }).map((i) => i.id)).toEqual(['SENTENCE_TOO_LONG', 'COMMON_MISSPELLING']);
  });
});
