// Style rules: wordiness, weak words, passive voice, hedging, clichés,
// inclusive language, exclamation marks and long sentences. All are
// suggestions, and all but the wordy-phrase rule run only in picky mode.
import { alternatives, matchCase, normalizePhrase, phrasePattern } from '../phrases';
import {
  CLICHES,
  FORMAL_PHRASES,
  HEDGING_PHRASES,
  INCLUSIVE_TERMS,
  INTENSIFIER_UPGRADES,
  REDUNDANT_PHRASES,
  WORDY_PHRASES,
} from '../tables/style';
import type { PatternRule, SentenceRule } from '../types';
import { list } from './lists';

const REDUNDANT = new Set(REDUNDANT_PHRASES);
const FORMAL = new Set(FORMAL_PHRASES);

const FILLERS = list(
  'basically, literally, actually, honestly, obviously, just, really, very, quite, totally, absolutely, definitely, essentially, simply',
);
// "just now", "definitely not": the filler carries meaning there.
const KEEP_AFTER: Record<string, Set<string>> = {
  just: new Set(
    list('now, then, in, because, as, like, about, before, after, one, a, an, the, yet, so, kidding, joking, finished, started, arrived, left, got, saw, heard, said'),
  ),
  ...Object.fromEntries(
    ['definitely', 'absolutely', 'totally'].map((filler) => [
      filler,
      new Set(list('not, no, yes, right, sure, agree, disagree, worth, need, should, must, will, can')),
    ]),
  ),
};

const BE_OR_GET = list('am, is, are, was, were, be, been, being, get, gets, got, gotten');
const IRREGULAR_PARTICIPLES = list(
  'built, made, done, given, taken, written, seen, known, shown, found, held, sent, told, kept, left, felt, brought, bought, caught, taught, thought, sold, paid, put, set, hit, cut, read, led, met, lost, won, run, begun, chosen, driven, eaten, forgotten, frozen, hidden, ridden, spoken, stolen, worn, broken, drawn, thrown, grown, flown, understood, born, beaten, bitten, blown, fed, fought, forgiven, sung, swept, torn, woken, woven',
);
const AGENT_START = list('the, a, an, our, your, their, his, her, its, my, some, many, most, all');

const LONG_SENTENCE_WORDS = 40;

export const STYLE_RULES: PatternRule[] = [
  {
    id: 'WORDY_PHRASE',
    description: 'Wordy or redundant phrase',
    category: 'wordiness',
    severity: 'suggestion',
    pattern: phrasePattern(WORDY_PHRASES.keys()),
    handler(m, _text, { picky }) {
      const key = normalizePhrase(m[0]);
      const replacement = WORDY_PHRASES.get(key);
      if (replacement === undefined || (FORMAL.has(key) && !picky)) return null;
      const redundant = REDUNDANT.has(key);
      if (replacement === '') {
        return {
          message: redundant
            ? `"${m[0]}" is redundant - the sentence works without it.`
            : `"${m[0]}" is filler - consider removing it.`,
          shortMessage: redundant ? 'Redundant' : 'Filler',
          replacements: [''],
          removeSurroundingSpace: true,
        };
      }
      const shorter = matchCase(m[0], replacement);
      return {
        message: redundant
          ? `"${m[0]}" says the same thing twice. "${shorter}" is enough.`
          : `"${shorter}" says this more directly than "${m[0]}".`,
        shortMessage: redundant ? 'Redundant' : 'Wordy',
        replacements: [shorter],
      };
    },
  },
  {
    id: 'WEAK_INTENSIFIER',
    description: 'Weak intensifier - pick a stronger word',
    category: 'style',
    severity: 'suggestion',
    picky: true,
    pattern: new RegExp(
      String.raw`\b(very|really|extremely|incredibly|super|so)\s+(${alternatives(INTENSIFIER_UPGRADES.keys())})\b`,
      'gi',
    ),
    handler(m) {
      const upgrade = INTENSIFIER_UPGRADES.get(m[2].toLowerCase());
      if (!upgrade) return null;
      const stronger = matchCase(m[1], upgrade);
      return {
        message: `"${m[1]} ${m[2]}" is a weak intensifier. One precise word lands harder: "${stronger}".`,
        shortMessage: 'Vocabulary',
        replacements: [stronger, m[2]],
      };
    },
  },
  {
    id: 'FILLER_WORD',
    description: 'Filler word',
    category: 'wordiness',
    severity: 'suggestion',
    picky: true,
    pattern: new RegExp(String.raw`\b(${alternatives(FILLERS)}|kind of|sort of)(?=\s+[a-z])`, 'gi'),
    handler(m, text) {
      const next = /^\s+([A-Za-z]+)/.exec(text.slice(m.index + m[0].length))?.[1] ?? '';
      // The pattern ignores case; the word after a filler must start lower case.
      if (!/^[a-z]/.test(next)) return null;
      const filler = m[1].toLowerCase();
      const nextLower = next.toLowerCase();
      if ((filler === 'very' || filler === 'really') && INTENSIFIER_UPGRADES.has(nextLower)) return null;
      if (KEEP_AFTER[filler]?.has(nextLower)) return null;
      return {
        message: `"${m[1]}" is filler here - the sentence is stronger without it.`,
        shortMessage: 'Filler',
        replacements: [''],
        removeSurroundingSpace: true,
      };
    },
  },
  {
    id: 'PASSIVE_VOICE',
    description: 'Passive voice',
    category: 'clarity',
    severity: 'suggestion',
    picky: true,
    pattern: new RegExp(
      String.raw`\b(${alternatives(BE_OR_GET)})\s+([a-z]+ed|${alternatives(IRREGULAR_PARTICIPLES)})\s+by\s+(?:${alternatives(AGENT_START)}|[a-z])`,
      'gi',
    ),
    handler: (m) => ({
      message: `Passive voice - consider naming who does the action first ("X ${m[2]} …") so the sentence is direct.`,
      shortMessage: 'Passive voice',
      replacements: [],
    }),
  },
  {
    id: 'HEDGING',
    description: 'Hedging weakens the message',
    category: 'tone',
    severity: 'suggestion',
    picky: true,
    pattern: phrasePattern(HEDGING_PHRASES.keys()),
    handler(m) {
      const replacement = HEDGING_PHRASES.get(normalizePhrase(m[0]));
      if (replacement === undefined) return null;
      if (replacement === '') {
        return {
          message: `"${m[0]}" softens your point. Cutting it sounds more confident.`,
          shortMessage: 'Confidence',
          replacements: [''],
          removeSurroundingSpace: true,
        };
      }
      const direct = matchCase(m[0], replacement);
      return {
        message: `"${m[0]}" is apologetic. "${direct}" is direct and still polite.`,
        shortMessage: 'Confidence',
        replacements: [direct],
      };
    },
  },
  {
    id: 'CLICHE',
    description: 'Cliché or business jargon',
    category: 'style',
    severity: 'suggestion',
    picky: true,
    pattern: phrasePattern(CLICHES),
    handler: (m) => ({
      message: `"${m[0]}" is a cliché. Say what you specifically mean instead.`,
      shortMessage: 'Cliché',
      replacements: [],
    }),
  },
  {
    id: 'NON_INCLUSIVE_LANGUAGE',
    description: 'Inclusive language',
    category: 'inclusive',
    severity: 'suggestion',
    picky: true,
    pattern: phrasePattern(INCLUSIVE_TERMS.keys()),
    handler(m) {
      const replacement = INCLUSIVE_TERMS.get(normalizePhrase(m[0]));
      if (replacement === undefined) return null;
      const inclusive = matchCase(m[0], replacement);
      return {
        message: `Consider "${inclusive}" instead of "${m[0]}" - it's more inclusive.`,
        shortMessage: 'Inclusive',
        replacements: [inclusive],
      };
    },
  },
  {
    id: 'EXCLAMATION_OVERUSE',
    description: 'Too many exclamation marks',
    category: 'tone',
    severity: 'suggestion',
    picky: true,
    // Only the third "!" from the end has exactly two more after it.
    pattern: /!(?=[^!]*![^!]*![^!]*$)/g,
    handler(_m, text) {
      if ((text.match(/!/g)?.length ?? 0) < 4) return null;
      return {
        message: 'Several exclamation marks make the text feel shouty. Keep one for emphasis.',
        shortMessage: 'Tone',
        replacements: ['.'],
      };
    },
  },
];

export const SENTENCE_RULES: SentenceRule[] = [
  {
    id: 'SENTENCE_TOO_LONG',
    description: 'Long sentence',
    category: 'clarity',
    severity: 'suggestion',
    picky: true,
    check(sentence) {
      const words = sentence.text.split(/\s+/).filter(Boolean).length;
      if (words < LONG_SENTENCE_WORDS) return null;
      return {
        message: `This sentence is ${words} words long. Readers lose the thread past ~30 - consider splitting it.`,
        shortMessage: 'Long sentence',
        replacements: [],
      };
    },
  },
];
