// Correctness rules, part one: misspellings, confused words, articles,
// agreement and the words people swap (its/it's, your/you're, then/than).
import { alternatives, anyWord, matchCase, normalizePhrase, phrasePattern } from '../phrases';
import { COMMON_MISSPELLINGS, CONFUSED_PHRASES, THIRD_PERSON_FORMS } from '../tables/correctness';
import type { PatternRule } from '../types';
import { startsWithVowelSound } from './articles';
import { joined, list, withBareForms } from './lists';

const ALL_CAPS = /^[A-Z][A-Z0-9]+$/;

const A_BEFORE = String.raw`(?:[aioAIO]|[eE](?!u)|[uU](?!ni|se|su|til|biq|nan|ra|kul|to|ser|re|[sk]\b)|[hH](?:our|onest|eir|erb|ono))[a-z]*|[A-Z][A-Z0-9]+`;
const AN_BEFORE = String.raw`(?:[bcdfgjklmnpqrstvwxyzBCDFGJKLMNPQRSTVWXYZ]|[hH](?!our|onest|eir|erb|ono)|[uU](?=ni|se|su|til|biq|nan|ra|kul|to|ser|re)|[eE]u)[a-z]*|[oO]nce|[oO]ne|[A-Z][A-Z0-9]+`;

// After these a bare verb is right: "did he go", "let it run", "made it work".
const BARE_VERB_CONTEXT = new RegExp(
  `\\b(?:${alternatives(list('did, does, do, will, would, can, could, should, shall, may, might, must, let, to, that, if, whether, watch, make, made, help, helped, see, saw, hear, heard, had, have, has'))})\\s*$`,
);

const ITS_NEXT = list(
  'a, an, the, not, been, going, time, very, really, so, too, just, only, all, about, because, like, what, when, where, why, how, my, your, our, their, his, her, me, you, us, them, here, there, ok, okay, fine, good, great, nice, true, false, possible, impossible, important, easy, hard, better, worse, done, over, gone, always, never, still, also, probably, likely, hardly, almost, no, yes, up, down, on, off, in, out, already, clear, obvious, worth, kind, sort',
);
// "its time zone", "its in-house team": a possessive after all.
const ITS_COMPOUND = new RegExp(
  `^\\s+(?:${alternatives(list('time, up, in, no, out, down, on, off, here, there, all, kind, sort, over'))})[\\s-]+(?:${alternatives(list('zone, frame, limit, cost, costs, team, design, value, use, side, front, house, time, line, range, level, rate, size, price, share, way, own'))})\\b`,
  'i',
);

const THEIR_NEXT = list(
  'going, coming, doing, trying, working, looking, getting, being, having, making, taking, planning, talking, thinking, saying, leaving, waiting, running, moving, starting, not, all, still, also, always, never, already, here, there, gonna, about to',
);
const EVERYDAY_NEXT = list(
  'at, in, on, to, for, with, and, but, or, because, since, so, when, after, before, until, from, by, about, i, we, you, they, he, she, it, is, was, if',
);
const PLURAL_VERB: Record<string, string> = { was: 'were', is: 'are', has: 'have', does: 'do' };
const I_FORM: Record<string, string> = { is: 'am', are: 'am', has: 'have', were: 'was' };
const NEGATIONS = [
  ...withBareForms(
    list("don't, doesn't, didn't, won't, wouldn't, can't, couldn't, shouldn't, isn't, aren't, wasn't, weren't, haven't, hasn't, hadn't"),
  ),
  'never',
];
const POSITIVE: Record<string, string> = { no: 'any', nothing: 'anything', nobody: 'anybody', nowhere: 'anywhere', neither: 'either', none: 'any' };
const ITS_NOUNS = list(
  'own, self, way, place, time, name, value, purpose, role, job, core, user, users, customer, customers, feature, features, result, results, color, colour, size, shape, price, cost, design, content',
);
const YOUR_NEXT = list(
  'welcome, right, wrong, correct, going, doing, being, coming, leaving, making, trying, looking, getting, having, taking, not, so, very, the best, amazing, awesome, great, kidding, joking, sure, done, here, there, late, early, invited, hired, fired, next, up, in, out, on',
);
// "your right hand", "your next step": the possessive after all.
const YOUR_NOUN_AFTER = new RegExp(
  `^\\s+${anyWord(list('hand, side, arm, leg, foot, step, move, turn, order, meeting, task, team, fee, payment, work, job, idea, help, support, point, choice, call, shot, message, email, note, gift, pack, page, screen, party, kit, bonus, offer, letter, card, back'))}`,
  'i',
);
const YOURE_NOUNS = list(
  'own, car, house, phone, name, email, account, password, order, team, family, friend, friends, job, time, help, support, feedback, thoughts, opinion, question, request, message, work, code, project, file, files, data, website, app, business, company, product, service, money, life, health, mind, heart, hand, hands, eye, eyes, voice, word, words, plan, plans, goal, goals, idea, ideas, way, choice, turn, move, point, side, role, part, place, room, desk, schedule, calendar, next, first, last, new, old, best, favorite, favourite',
);
const COMPARATIVES = list(
  'more, less, better, worse, bigger, smaller, faster, slower, higher, lower, greater, fewer, older, younger, taller, shorter, larger, nicer, harder, easier, longer, stronger, weaker, cheaper, richer, sooner, later, earlier, further, farther, rather, other, closer, deeper, wider, brighter, darker, louder, quieter, safer, simpler, smarter, colder, hotter, warmer, cooler, heavier, lighter, thicker, thinner, newer, cleaner, dirtier, prettier, happier, sadder, busier, healthier, wealthier',
);
const AFFECT_BEFORE = list(
  'the, an, this, that, its, no, any, every, each, some, positive, negative, side, ripple, net, overall, main, major, minor, little, big, huge, significant, immediate, long-term, short-term, lasting',
);
const AFFECT_VERB_AFTER = list('on, the, our, your, their, his, her, its, my, how, what, whether, change');
const EFFECT_BEFORE = list(
  "will, would, could, can, may, might, to, not, doesn't, don't, didn't, won't, negatively, positively, directly, greatly, badly, really, also",
);
const EFFECT_OBJECTS = list(
  'the, our, your, their, his, her, its, my, how, what, whether, people, users, customers, performance, results, quality, sales, everyone, everything, him, them, us, me, you',
);
const SPLICE_VERBS = list(
  'is, are, was, were, have, has, had, will, would, can, could, should, do, does, did, am, need, want, think, know, hope, love, like, went, came, got, made, said, told, saw',
);
// "Thanks, he said", "However, it works": a comma after these is no splice.
const SPLICE_OPENER = new RegExp(
  `(?:^|[.!?]\\s+)(?:${alternatives(list('Yes, No, Well, Oh, Okay, OK, Sure, Thanks, Thank you, Hi, Hello, Hey, However, Also, Then, So, But, And, Anyway, Actually, Honestly, Unfortunately, Fortunately, Overall, Meanwhile, Finally, First, Second, Third, Lastly, Otherwise, Still, Yet, Now, Today, Yesterday, Tomorrow, Sadly, Luckily, Basically, Personally, Obviously, Clearly, Again, Once again, In short, In fact, Of course, For example, For instance, If so, If not, That said, Like you, Like I said, As always'))})$`,
  'i',
);
const SUBORDINATE_START = new RegExp(
  `^(?:${alternatives(list('because, although, though, while, when, whenever, if, unless, until, after, before, since, as, once, even though, even if, whereas, so that, in case, now that, as soon as, as long as, by the time, whether, where, wherever'))})\\b`,
  'i',
);
const WHO_VERBS = list('is, are, was, were, has, have, had, will, would, can, could, should, does, did, do');
const LOOSE_BEFORE = [
  ...list('will, would, can, could, might, may, should, shall, to'),
  ...withBareForms(list("don't, doesn't, didn't, won't")),
  ...list('never, always, not, gonna, going to, about to'),
];
// Contractions written without their apostrophe; ill, wed, lets and wont are
// words of their own and are left alone.
const CONTRACTIONS: Record<string, string> = Object.fromEntries(
  list(
    "don't, doesn't, didn't, isn't, aren't, wasn't, weren't, couldn't, wouldn't, shouldn't, haven't, hasn't, hadn't, you're, you've, you'll, you'd, they're, they've, they'll, they'd, we've, we'd, I'm, I've, I'll, he's, she's, that's, what's, who's, where's, there's, here's, let's, can't, won't, mustn't, needn't, ain't, would've, could've, should've, might've, must've",
  ).map((word) => [word.replace("'", '').toLowerCase(), word]),
);
const REAL_WORDS = new Set(list('ill, wed, lets, wont'));
const LETS_NEXT = list(
  'go, do, make, see, try, start, get, take, talk, meet, move, begin, look, check, plan, build, create, review, discuss, say, hope, wait, think, keep, find, figure, work, call, schedule, set, put, pick, grab, catch, connect, sync, circle, dive, jump, not, just, all',
);
const TOO_WORDS = list(
  'much, many, late, early, big, small, hard, easy, fast, slow, expensive, cheap, long, hot, cold, high, low, old, young, difficult, complicated, busy, tired, far, bad, good, soon, often, little, few, large, short, loud, quiet, heavy, light, dark, bright, strong, weak, risky, close, quick',
);
const TOO_NOT_BEFORE = list('to, for, of, a, an, the, and, as, that, which, with');
// Also verbs or nouns: "to close it", "to light up".
const TOO_VERBS = new Set(list('close, light, fast, slow, cold, short, long, low, high, quick, dark, bright, quiet, little, old'));
const TOO_VERB_OBJECT = new RegExp(`^\\s+${anyWord(list('the, a, an, it, them, him, her, us, me, down, up, out, off, on'))}`, 'i');
const THERE_VERBS = [
  ...list('is, are, was, were, will be, has been, have been'),
  ...withBareForms(list("isn't, aren't, wasn't, weren't")),
];
const THEYRE_NOUNS = list(
  'own, car, house, name, names, friend, friends, parents, children, kids, team, work, job, jobs, time, money, way, idea, ideas, opinion, opinions, feedback, thoughts, plan, plans, goal, goals, home, homes, families, family, lives, life, hands, eyes, faces, phone, phones, account, accounts, order, orders, product, products, service, services, customer, customers, user, users, data, code, file, files, project, projects, first, last, new, old, best',
);
const ME_AND_VERBS = list(
  'are, were, went, have, had, will, would, can, could, did, do, got, made, took, saw, came, decided, wanted, tried, need, plan, think, love, like',
);
const AUXILIARIES = list(
  "have, has, had, having, should have, could have, would have, must have, might have, should've, could've, would've",
);
const PARTICIPLES: Record<string, string> = {
  went: 'gone', did: 'done', saw: 'seen', came: 'come', ate: 'eaten', drank: 'drunk', ran: 'run', wrote: 'written',
  spoke: 'spoken', took: 'taken', gave: 'given', broke: 'broken', chose: 'chosen', drove: 'driven', flew: 'flown',
  forgot: 'forgotten', got: 'gotten', knew: 'known', rode: 'ridden', rose: 'risen', sang: 'sung', stole: 'stolen',
  swam: 'swum', threw: 'thrown', woke: 'woken', wore: 'worn', began: 'begun', fell: 'fallen', grew: 'grown',
  hid: 'hidden', lay: 'lain', shook: 'shaken', drew: 'drawn', froze: 'frozen', bit: 'bitten', blew: 'blown',
};
// Past forms that are their own participle: matched so they end the search
// there, but never flagged.
const SAME_PARTICIPLE = list(
  'paid, sat, shot, sold, stood, told, understood, won, bought, brought, built, caught, cut, dealt, dug, fed, felt, fought, found, held, kept, led, left, lent, lost, made, meant, met, put, read, said, sent, set, shut, slept, spent, struck, taught, thought, wound',
);

function tableLookup(table: ReadonlyMap<string, string>, match: string): string | undefined {
  return table.get(normalizePhrase(match));
}

// Two words where one is the wrong one of a pair: "their going", "better
// then". The fixed word takes the case of the one it replaces.
interface PairRule {
  id: string;
  description: string;
  severity: PatternRule['severity'];
  picky?: boolean;
  autocorrect?: boolean;
  first: string;
  second: string;
  // What must not follow the pair.
  notBefore?: string;
  fixFirst?: string;
  fixSecond?: string;
  message: (second: string) => string;
  shortMessage: string;
}

function pairRule(rule: PairRule): PatternRule {
  const { first, second, notBefore, fixFirst, fixSecond, message, shortMessage, ...record } = rule;
  return {
    ...record,
    category: 'grammar',
    pattern: new RegExp(String.raw`\b(${first})\s+(${second})\b${notBefore ? String.raw`(?!\s+${notBefore})` : ''}`, 'gi'),
    handler: (m) => ({
      message: message(m[2]),
      shortMessage,
      replacements: [fixFirst ? `${matchCase(m[1], fixFirst)} ${m[2]}` : joined(m[1], m[2], fixSecond!)],
    }),
  };
}

// "a" or "an" before a word whose sound wants the other one; an all-capital
// word is judged by how it is read aloud.
interface ArticleRule {
  id: string;
  description: string;
  // The article written, and the words that want the other one.
  from: 'a' | 'an';
  next: string;
  exempt?: RegExp;
}

function articleRule({ id, description, from, next, exempt }: ArticleRule): PatternRule {
  const fix = from === 'a' ? 'an' : 'a';
  const vowel = fix === 'an';
  return {
    id,
    description,
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(String.raw`\b([aA]${from.slice(1)})\s+(${next})\b`, 'g'),
    handler(m) {
      const word = m[2];
      if (COMMON_MISSPELLINGS.has(word.toLowerCase()) || exempt?.test(word)) return null;
      if (ALL_CAPS.test(word) && startsWithVowelSound(word) !== vowel) return null;
      return {
        message: `Use "${fix}" instead of "${from}" before "${word}" - it starts with a ${vowel ? 'vowel' : 'consonant'} sound.`,
        shortMessage: 'Article',
        replacements: [`${matchCase(m[1], fix)} ${word}`],
      };
    },
  };
}

export const GRAMMAR_RULES: PatternRule[] = [
  {
    id: 'COMMON_MISSPELLING',
    description: 'Frequently misspelled word',
    category: 'spelling',
    severity: 'error',
    autocorrect: true,
    pattern: phrasePattern(COMMON_MISSPELLINGS.keys()),
    handler(m) {
      const correction = tableLookup(COMMON_MISSPELLINGS, m[0]);
      if (correction === undefined) return null;
      const fixed = matchCase(m[0], correction);
      return { message: `"${m[0]}" is misspelled. Did you mean "${fixed}"?`, shortMessage: 'Spelling', replacements: [fixed] };
    },
  },
  {
    id: 'CONFUSED_PHRASE',
    description: 'Commonly confused word or misheard idiom',
    category: 'grammar',
    severity: 'error',
    pattern: phrasePattern(CONFUSED_PHRASES.keys()),
    handler(m, text) {
      const key = normalizePhrase(m[0]);
      const correct = CONFUSED_PHRASES.get(key);
      if (correct === undefined) return null;
      const end = m.index + m[0].length;
      // "your welcome message", "try and error"
      if (key === 'your welcome' && /^\s*[a-z]/i.test(text.slice(end, end + 3))) return null;
      if (key === 'try and' && /^\s*(?:error|catch|fail|again)/i.test(text.slice(end, end + 8))) return null;
      const fixed = matchCase(m[0], correct);
      return { message: `"${m[0]}" is usually a slip for "${fixed}".`, shortMessage: 'Confused words', replacements: [fixed] };
    },
  },
  articleRule({
    id: 'A_AN_VOWEL',
    description: 'Use "an" before vowel sounds',
    from: 'a',
    next: A_BEFORE,
    exempt: /^(?:one|once)$/i,
  }),
  articleRule({
    id: 'AN_A_CONSONANT',
    description: 'Use "a" before consonant sounds',
    from: 'an',
    next: AN_BEFORE,
  }),
  {
    id: 'HE_SHE_IT_VERB',
    description: 'Third-person singular subject needs an -s verb',
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(String.raw`\b(he|she|it)\s+(${alternatives(THIRD_PERSON_FORMS.keys())})\b`, 'gi'),
    handler(m, text) {
      if (BARE_VERB_CONTEXT.test(text.slice(Math.max(0, m.index - 40), m.index).toLowerCase())) return null;
      const form = THIRD_PERSON_FORMS.get(m[2].toLowerCase());
      if (!form) return null;
      return {
        message: `With "${m[1]}", the verb should be "${form}".`,
        shortMessage: 'Agreement',
        replacements: [joined(m[1], m[2], form)],
      };
    },
  },
  {
    id: 'HE_SHE_IT_DONT',
    description: '"doesn\'t" with a third-person singular subject',
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(
      String.raw`\b(${alternatives(list('he, she, it, this, that, everyone, everybody, someone, somebody, nobody, no one'))})\s+(don't|dont)\b`,
      'gi',
    ),
    handler: (m) => ({
      message: `With "${m[1]}", use "doesn't".`,
      shortMessage: 'Agreement',
      replacements: [joined(m[1], m[2], "doesn't")],
    }),
  },
  {
    id: 'ITS_A',
    description: '"it\'s" (it is) before an article or adverb',
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(String.raw`\bits(?=\s+${anyWord(ITS_NEXT)})`, 'gi'),
    handler(m, text) {
      const end = m.index + m[0].length;
      if (ITS_COMPOUND.test(text.slice(end, end + 32))) return null;
      return {
        message: `"it's" (it is / it has) is needed here. "its" is the possessive.`,
        shortMessage: "its / it's",
        replacements: [matchCase(m[0], "it's")],
      };
    },
  },
  pairRule({
    id: 'THEIR_THEYRE',
    description: '"they\'re" (they are) before a verb',
    severity: 'error',
    first: 'their',
    second: alternatives(THEIR_NEXT),
    fixFirst: "they're",
    message: () => `"they're" (they are) is needed here. "their" is the possessive.`,
    shortMessage: "their / they're",
  }),
  {
    id: 'EVERYDAY_ADVERB',
    description: '"every day" (each day) vs "everyday" (ordinary)',
    category: 'grammar',
    severity: 'warning',
    pattern: new RegExp(String.raw`\beveryday(?=\s*(?:[.!?,;:)]|$)|\s+${anyWord(EVERYDAY_NEXT)})`, 'gi'),
    handler: (m) => ({
      message: `As an adverb (each day) it's two words: "every day". "everyday" is an adjective ("everyday life").`,
      shortMessage: 'every day',
      replacements: [matchCase(m[0], 'every day')],
    }),
  },
  {
    id: 'PLURAL_SUBJECT_WAS',
    description: 'Plural subject with singular verb',
    category: 'grammar',
    severity: 'error',
    pattern: /\b(they|we|you|these|those|people)\s+(was|is|has|does)\b/gi,
    handler(m) {
      const plural = PLURAL_VERB[m[2].toLowerCase()];
      return {
        message: `"${m[1]}" takes a plural verb: "${m[1]} ${plural}".`,
        shortMessage: 'Agreement',
        replacements: [joined(m[1], m[2], plural)],
      };
    },
  },
  {
    id: 'I_IS',
    description: '"I" with the wrong form of "to be"',
    category: 'grammar',
    severity: 'error',
    pattern: /\bI\s+(is|are|has|were)\b/g,
    handler(m) {
      const form = I_FORM[m[1]];
      return { message: `Use "I ${form}".`, shortMessage: 'Agreement', replacements: [`I ${form}`] };
    },
  },
  {
    id: 'DOUBLE_NEGATIVE',
    description: 'Double negative',
    category: 'grammar',
    severity: 'warning',
    pattern: new RegExp(String.raw`\b(${alternatives(NEGATIONS)})\s+(no|nothing|nobody|nowhere|neither|none)\b`, 'gi'),
    handler(m) {
      const positive = POSITIVE[m[2].toLowerCase()];
      return {
        message: `Double negative - "${m[1]} ${m[2]}" reads as a positive. Try "${m[1]} ${positive}".`,
        shortMessage: 'Double negative',
        replacements: [`${m[1]} ${positive}`],
      };
    },
  },
  pairRule({
    id: 'ITS_IT_S',
    description: "its (possessive) vs it's (it is)",
    severity: 'error',
    first: "it's",
    second: alternatives(ITS_NOUNS),
    fixFirst: 'its',
    message: () => `"it's" means "it is". The possessive is "its".`,
    shortMessage: "its / it's",
  }),
  {
    id: 'YOUR_YOURE',
    description: "your (possessive) vs you're (you are)",
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(String.raw`\b(your)\s+(${alternatives(YOUR_NEXT)})\b`, 'gi'),
    handler(m, text) {
      const end = m.index + m[0].length;
      if (YOUR_NOUN_AFTER.test(text.slice(end, end + 24))) return null;
      if (m[2].toLowerCase() === 'welcome' && /^\s*[a-z]/i.test(text.slice(end))) return null;
      return {
        message: `Did you mean "you're" (you are)? "your" shows possession.`,
        shortMessage: "your / you're",
        replacements: [`${matchCase(m[1], "you're")} ${m[2]}`],
      };
    },
  },
  pairRule({
    id: 'YOURE_YOUR',
    description: "you're (you are) vs your (possessive)",
    severity: 'error',
    first: "you're",
    second: alternatives(YOURE_NOUNS),
    fixFirst: 'your',
    message: () => `"you're" means "you are". The possessive is "your".`,
    shortMessage: "you're / your",
  }),
  pairRule({
    id: 'THEN_THAN',
    description: 'then (time) vs than (comparison)',
    severity: 'error',
    first: alternatives(COMPARATIVES),
    second: 'then',
    fixSecond: 'than',
    message: () => `Comparisons use "than". "then" refers to time or sequence.`,
    shortMessage: 'then / than',
  }),
  pairRule({
    id: 'AFFECT_EFFECT',
    description: 'affect (verb) vs effect (noun)',
    severity: 'error',
    first: alternatives(AFFECT_BEFORE),
    second: 'affect',
    notBefore: anyWord(AFFECT_VERB_AFTER),
    fixSecond: 'effect',
    message: () => `"effect" is the noun (the result); "affect" is the verb (to influence).`,
    shortMessage: 'affect / effect',
  }),
  {
    id: 'EFFECT_AFFECT',
    description: 'effect (noun) used as a verb',
    category: 'grammar',
    severity: 'warning',
    pattern: new RegExp(
      String.raw`\b(${alternatives(EFFECT_BEFORE)})\s+(effect)\s+(${alternatives(EFFECT_OBJECTS)})\b`,
      'gi',
    ),
    handler: (m) => ({
      message: `To influence something is to "affect" it. "effect" is the noun.`,
      shortMessage: 'effect / affect',
      replacements: [`${joined(m[1], m[2], 'affect')} ${m[3]}`],
    }),
  },
  {
    id: 'COMMA_SPLICE',
    description: 'Two independent clauses joined only by a comma',
    category: 'punctuation',
    severity: 'warning',
    pattern: new RegExp(String.raw`,\s+(I|he|she|it|we|they|you)\s+(${alternatives(SPLICE_VERBS)})\b`, 'g'),
    handler(m, text) {
      if (SPLICE_OPENER.test(text.slice(Math.max(0, m.index - 30), m.index))) return null;
      const clause = text.slice(text.lastIndexOf('.', m.index - 1) + 1, m.index).trim();
      if (SUBORDINATE_START.test(clause) || clause.split(/\s+/).filter(Boolean).length < 3) return null;
      const [, pronoun, verb] = m;
      const inside = pronoun === 'I' ? 'I' : pronoun.toLowerCase();
      const opening = pronoun[0].toUpperCase() + pronoun.slice(1);
      return {
        message:
          'Possible comma splice - two complete sentences are joined with only a comma. Use a period, a semicolon, or add a conjunction.',
        shortMessage: 'Comma splice',
        replacements: [`. ${opening} ${verb}`, `; ${inside} ${verb}`, `, and ${inside} ${verb}`],
      };
    },
  },
  pairRule({
    id: 'WHO_WHOM',
    description: 'who vs whom after a preposition',
    severity: 'suggestion',
    picky: true,
    first: 'to|for|with|by|from|about|of',
    second: 'who',
    notBefore: anyWord(WHO_VERBS),
    fixSecond: 'whom',
    message: () => `After a preposition, "whom" is the formal choice.`,
    shortMessage: 'who / whom',
  }),
  pairRule({
    id: 'LOOSE_LOSE',
    description: 'loose (not tight) vs lose (misplace)',
    severity: 'error',
    first: alternatives(LOOSE_BEFORE),
    second: 'loose',
    fixSecond: 'lose',
    message: () => `Did you mean "lose" (to misplace / not win)? "loose" means not tight.`,
    shortMessage: 'loose / lose',
  }),
  {
    id: 'MISSING_APOSTROPHE',
    description: 'Contraction missing its apostrophe',
    category: 'spelling',
    severity: 'error',
    autocorrect: true,
    pattern: new RegExp(anyWord(Object.keys(CONTRACTIONS)), 'gi'),
    handler(m) {
      const bare = m[0].toLowerCase();
      if (REAL_WORDS.has(bare)) return null;
      const contraction = CONTRACTIONS[bare];
      const correction = bare === 'im' || bare === 'ive' ? contraction : matchCase(m[0], contraction);
      return {
        message: `"${m[0]}" is missing an apostrophe - "${correction}".`,
        shortMessage: 'Apostrophe',
        replacements: [correction],
      };
    },
  },
  pairRule({
    id: 'LETS_LET_S',
    description: '"let\'s" (let us) when proposing an action',
    severity: 'error',
    autocorrect: true,
    first: 'lets',
    second: alternatives(LETS_NEXT),
    fixFirst: "let's",
    message: (word) => `Did you mean "let's ${word}" (let us)?`,
    shortMessage: "let's",
  }),
  {
    id: 'TO_TOO',
    description: '"too" (excessively) before an adjective',
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(String.raw`\b(to)\s+(${alternatives(TOO_WORDS)})\b(?!\s+${anyWord(TOO_NOT_BEFORE)})`, 'gi'),
    handler(m, text) {
      const word = m[2];
      if (TOO_VERBS.has(word.toLowerCase())) {
        const end = m.index + m[0].length;
        const after = text.slice(end, end + 3);
        if (after === '' || (after.length === 1 && /[\s,.!?;:]/.test(after))) return null;
        const object = TOO_VERB_OBJECT.exec(text.slice(end));
        if (object && object[0].length <= 3) return null;
      }
      return {
        message: `Use "too ${word}" (excessively), not "to ${word}".`,
        shortMessage: 'to / too',
        replacements: [`${matchCase(m[1], 'too')} ${word}`],
      };
    },
  },
  pairRule({
    id: 'THEIR_THERE_VERB',
    description: '"there is/are", not "their is/are"',
    severity: 'error',
    first: 'their',
    second: alternatives(THERE_VERBS),
    fixFirst: 'there',
    message: (verb) => `Use "there ${verb}" - "their" shows possession.`,
    shortMessage: 'their / there',
  }),
  pairRule({
    id: 'THEYRE_THEIR',
    description: '"they\'re" (they are) vs "their" (possessive)',
    severity: 'error',
    first: "they're",
    second: alternatives(THEYRE_NOUNS),
    fixFirst: 'their',
    message: () => `"they're" means "they are". The possessive is "their".`,
    shortMessage: "they're / their",
  }),
  {
    id: 'ME_AND_SUBJECT',
    description: '"Me and X" as a subject',
    category: 'grammar',
    severity: 'warning',
    pattern: new RegExp(
      String.raw`(^|[.!?]\s+)Me and ((?:(?:my|the|a|an|our|his|her|their)\s*)?[A-Za-z]+)\s+(${alternatives(ME_AND_VERBS)})\b`,
      'g',
    ),
    handler(m) {
      const [, lead, other, verb] = m;
      return {
        message: `As the subject of a sentence, use "${other} and I" rather than "Me and ${other}".`,
        shortMessage: 'Me and / and I',
        replacements: [`${lead}${other[0].toUpperCase()}${other.slice(1)} and I ${verb}`],
      };
    },
  },
  {
    id: 'SHOULD_HAVE_PAST',
    description: 'Past participle after "have"',
    category: 'grammar',
    severity: 'error',
    pattern: new RegExp(
      String.raw`\b(${alternatives(AUXILIARIES)})\s+(${alternatives([...Object.keys(PARTICIPLES), ...SAME_PARTICIPLE])})\b`,
      'gi',
    ),
    handler(m) {
      const participle = PARTICIPLES[m[2].toLowerCase()];
      if (!participle) return null;
      return {
        message: `After "${m[1]}", use the past participle "${participle}".`,
        shortMessage: 'Verb form',
        replacements: [joined(m[1], m[2], participle)],
      };
    },
  },
];
