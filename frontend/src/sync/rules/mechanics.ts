// Correctness rules, part two: capitalization, spacing, punctuation and
// typography.
import { alternatives, anyWord } from '../phrases';
import { PROPER_NOUNS } from '../tables/correctness';
import type { PatternRule } from '../types';
import { capitalize, list } from './lists';

// A period after these does not end a sentence: "Dr. smith", "e.g. this".
const ABBREVIATION_BEFORE = new RegExp(
  `\\b(?:${alternatives(list('mr, mrs, ms, dr, prof, sr, jr, st, vs, etc, inc, ltd, co, corp, no, approx, dept, est, fig, vol, ex, min, max, e.g, i.e, a.m, p.m, u.s, u.k, jan, feb, mar, apr, jun, jul, aug, sep, sept, oct, nov, dec'))})\\.$`,
  'i',
);
const NOT_A_SENTENCE_END = [ABBREVIATION_BEFORE, /\b[A-Za-z]\.$/, /\.\.$/, /\d\.$/];

const REPEATABLE = new Set(
  list(
    'ha, he, ho, no, so, bye, go, very, far, long, that, had, is, it, in, on, to, do, die, you, we, many, much, more, well, yeah, yes, okay, ok, hey, hi, la, na, da, boo, bang, knock, tick, tock, again, step, day, one, by, and, or, the',
  ),
);

const INTRODUCTORY = list(
  'However, Therefore, Moreover, Furthermore, Meanwhile, Nevertheless, Nonetheless, Consequently, Additionally, Finally, Unfortunately, Fortunately, Basically, Honestly, Interestingly, Ultimately, Firstly, Secondly, Lastly, Otherwise, Regardless, Likewise, Similarly, Instead, Hence, Thus, Indeed, Also, Overall, Frankly, Ideally, Importantly, Surprisingly, Sadly, Luckily, Personally, Alternatively, Accordingly, Subsequently, Notably, Essentially, Specifically, Generally, Typically, Obviously, Apparently, Clearly, Naturally, Undoubtedly, Admittedly, Incidentally, In addition, In contrast, For example, For instance, In fact, Of course, On the other hand, As a result, In conclusion, In short, In summary, To summarize, First of all, Above all, After all, At first, At last, In the end, In the meantime, By the way, To be honest, Even so, That said, As such, In other words, To that end',
);
// "Instead of", "However much": these openers then lead a phrase, no comma.
const PHRASE_OPENERS = new Set(
  list('Instead, Also, Overall, However, Regardless, Likewise, Generally, Typically, Naturally, Finally, Firstly, Secondly, Lastly, Specifically, Essentially, Thus, Hence'),
);
const PHRASE_NEXT = new RegExp(`^${anyWord(list('of, to, as, much, far, long, many, hard, good, great, the, a, an'))}`, 'i');

const QUESTION_OPENERS = list(
  "Can you, Could you, Would you, Do you, Did you, Are you, Will you, Have you, Should we, Should I, Shall we, Is it, Is there, Are there, What is, What are, What's, Where is, Where are, Where's, When is, When are, When's, Why is, Why are, Why do, Why did, Why does, How do, How does, How did, How can, How could, How are, How is, How's, How many, How much, How long, Who is, Who are, Who's, Which one, Which is",
);

export const MECHANICS_RULES: PatternRule[] = [
  {
    id: 'LOWERCASE_I',
    description: 'Capitalize the pronoun "I"',
    category: 'capitalization',
    severity: 'error',
    autocorrect: true,
    pattern: /(^|[\s"([])i(?=[\s,.!?;:')\]]|$)/gm,
    handler: (m) => ({
      message: 'The pronoun "I" is always capitalized.',
      shortMessage: 'Capitalize I',
      replacements: [`${m[1]}I`],
    }),
  },
  {
    id: 'SENTENCE_CAPITALIZATION',
    description: 'Capitalize the first word of a sentence',
    category: 'capitalization',
    severity: 'warning',
    // The letter is taken before looking back, so only lower-case letters
    // pay for the look over the blanks before them.
    pattern: /[a-z](?<=[.!?]["')\]]?\s+[a-z])(?=[a-z']*\b)/g,
    handler(m, text) {
      const before = text.slice(Math.max(0, m.index - 14), m.index).replace(/\s+$/, '');
      if (NOT_A_SENTENCE_END.some((pattern) => pattern.test(before))) return null;
      return {
        message: 'Start the new sentence with a capital letter.',
        shortMessage: 'Capitalization',
        replacements: [m[0].toUpperCase()],
      };
    },
  },
  {
    id: 'FIRST_WORD_LOWERCASE',
    description: 'Text starts with a lowercase letter',
    category: 'capitalization',
    severity: 'suggestion',
    picky: true,
    pattern: /^(\s*)([a-z])(?=[a-z']*[^\sA-Za-z0-9_]*\s+\S+\s+\S)/,
    handler: (m) => ({
      message: 'Start with a capital letter.',
      shortMessage: 'Capitalization',
      replacements: [m[1] + m[2].toUpperCase()],
    }),
  },
  {
    id: 'PROPER_NOUN_LOWERCASE',
    description: 'Days, months, languages and well-known names are capitalized',
    category: 'capitalization',
    severity: 'warning',
    pattern: new RegExp(anyWord(PROPER_NOUNS), 'g'),
    handler(m, text) {
      // "@zoom", "#friday", "file.chrome", "/slack"
      if (m.index > 0 && '.@#/'.includes(text[m.index - 1])) return null;
      const name = capitalize(m[0]);
      return { message: `"${name}" is a proper noun - capitalize it.`, shortMessage: 'Capitalization', replacements: [name] };
    },
  },
  {
    id: 'REPEATED_WORD',
    description: 'Repeated word',
    category: 'typography',
    severity: 'error',
    pattern: /\b([A-Za-z]{2,})\s+\1\b/gi,
    handler(m) {
      if (REPEATABLE.has(m[1].toLowerCase())) return null;
      return { message: `The word "${m[1]}" is repeated.`, shortMessage: 'Repeated word', replacements: [m[1]] };
    },
  },
  {
    id: 'MISSING_SPACE_AFTER_PUNCT',
    description: 'Missing space after punctuation',
    category: 'typography',
    severity: 'warning',
    // From the start of a run of letters only: the same matches, without
    // retrying every letter of a long run.
    pattern: /(?<![a-z])([a-z]{2,})([.!?,;:])([A-Z][a-z]{2,})/g,
    handler: (m) => ({
      message: `Add a space after "${m[2]}".`,
      shortMessage: 'Missing space',
      replacements: [`${m[1]}${m[2]} ${m[3]}`],
    }),
  },
  {
    id: 'MISSING_SPACE_AFTER_COMMA',
    description: 'Missing space after a comma',
    category: 'typography',
    severity: 'warning',
    autocorrect: true,
    pattern: /([A-Za-z]),([A-Za-z]{2,})/g,
    handler: (m) => ({
      message: 'Add a space after the comma.',
      shortMessage: 'Missing space',
      replacements: [`${m[1]}, ${m[2]}`],
    }),
  },
  {
    id: 'MULTIPLE_SPACES',
    description: 'Consecutive spaces',
    category: 'typography',
    severity: 'suggestion',
    autocorrect: true,
    pattern: /(\S) {2,}(?=\S)/g,
    handler: (m) => ({ message: 'Remove the extra space.', shortMessage: 'Extra space', replacements: [`${m[1]} `] }),
  },
  {
    id: 'SPACE_BEFORE_PUNCT',
    description: 'Space before punctuation',
    category: 'typography',
    severity: 'warning',
    autocorrect: true,
    pattern: /([A-Za-z0-9]) +([,.!?;:])(?!\S*[,.!?;:]\s*$)/g,
    handler(m, text) {
      const end = m.index + m[0].length;
      const mark = m[2];
      // ":)" and " ..." are emoticons and ellipses, not stray spaces.
      if (mark === ':' && '()-DPp'.includes(text[end] ?? '\n')) return null;
      if (mark === '.' && text.slice(end, end + 2) === '..') return null;
      return {
        message: `Remove the space before "${mark}".`,
        shortMessage: 'Spacing',
        replacements: [m[1] + mark],
      };
    },
  },
  {
    id: 'DOUBLE_PUNCTUATION',
    description: 'Doubled punctuation',
    category: 'punctuation',
    severity: 'warning',
    pattern: /,{2,}|;{2,}|:{2,}|\?\?+|!!+|\?!+|!\?+|(?<!\.)\.\.(?!\.)/g,
    handler(m) {
      const found = m[0];
      if (/^[?!]+$/.test(found)) {
        const mark = found.includes('?') ? '?' : '!';
        return {
          message: `Use a single "${mark}". Stacked marks read as shouting.`,
          shortMessage: 'Punctuation',
          replacements: [mark],
        };
      }
      if (found === '..') {
        return {
          message: 'Use a single period, or an ellipsis "…" for a pause.',
          shortMessage: 'Punctuation',
          replacements: ['.', '…'],
        };
      }
      return { message: `Repeated "${found[0]}".`, shortMessage: 'Punctuation', replacements: [found[0]] };
    },
  },
  {
    id: 'ELLIPSIS_CHARACTER',
    description: 'Use the ellipsis character',
    category: 'typography',
    severity: 'suggestion',
    picky: true,
    pattern: /\.{3,}/g,
    handler: () => ({
      message: 'Typographically, a single ellipsis character "…" is preferred.',
      shortMessage: 'Typography',
      replacements: ['…'],
    }),
  },
  {
    id: 'COMMA_AFTER_INTRODUCTORY',
    description: 'Comma after an introductory word',
    category: 'punctuation',
    severity: 'suggestion',
    pattern: new RegExp(String.raw`(^|[.!?]\s+)(${alternatives(INTRODUCTORY)})(\s+)(?=[a-z])`, 'g'),
    handler(m, text) {
      const [, lead, opener, space] = m;
      const end = m.index + m[0].length;
      if (PHRASE_OPENERS.has(opener) && PHRASE_NEXT.test(text.slice(end, end + 12))) return null;
      return {
        message: `Add a comma after the introductory "${opener}".`,
        shortMessage: 'Comma',
        replacements: [`${lead}${opener},${space}`],
      };
    },
  },
  {
    id: 'QUESTION_MARK_MISSING',
    description: 'A question should end with a question mark',
    category: 'punctuation',
    severity: 'warning',
    // The sentence break is looked behind, not taken, so a question right
    // after another is found too; only at a capital, so the look back over
    // blanks is not paid at every position.
    pattern: new RegExp(String.raw`(?=[A-Z])(?<=^|[.!?]\s+)(?:${alternatives(QUESTION_OPENERS)})\b[^.!?\n]{2,140}?\.(?=\s|$)`, 'g'),
    handler: (m) => ({
      message: 'This reads as a question - end it with a question mark.',
      shortMessage: 'Question mark',
      replacements: ['?'],
      offset: m.index + m[0].length - 1,
      length: 1,
    }),
  },
  {
    id: 'EG_IE_ABBREVIATION',
    description: '"e.g." and "i.e." are written with periods',
    category: 'typography',
    severity: 'suggestion',
    pattern: /\b(eg|ie)\b(?=[\s,:])/g,
    handler(m) {
      const abbreviation = m[1] === 'eg' ? 'e.g.' : 'i.e.';
      return {
        message: `Write "${abbreviation}" with periods.`,
        shortMessage: 'Abbreviation',
        replacements: [abbreviation],
      };
    },
  },
];
