// Every pattern rule and the sentence rule, each run alone: where it fires
// (exact range, message and replacements) and where it must stay quiet.
import { describe, expect, it } from 'vitest';
import { check, RULES, SENTENCE_RULES } from '../../src/sync/GrammarRules';
import type { CheckOptions } from '../../src/sync/types';

const ALL_IDS = [...RULES.map((r) => r.id), ...SENTENCE_RULES.map((r) => r.id)];
const categoryOf = (id: string) => [...RULES, ...SENTENCE_RULES].find((r) => r.id === id)!.category;

function only(id: string, text: string, picky: boolean, options: CheckOptions = {}) {
  return check(text, { picky, disabledRules: ALL_IDS.filter((other) => other !== id), ...options });
}
const hits = (issues: ReturnType<typeof check>) =>
  issues.map((i) => [i.offset, i.length, i.message, i.replacements.map((r) => r.value)]);

type Hit = [number, number, string, string[]];
const P = true; // picky mode

const LONG_39 = Array.from({ length: 39 }, (_, i) => `w${'abcdefghij'[i % 10]}`).join(' ') + '.';
const LONG_40 = `${LONG_39.slice(0, -1)} end.`;

const FIRES: [string, string, boolean, Hit[]][] = [
  ['COMMON_MISSPELLING', 'I recieve mail', false, [[2, 7, '"recieve" is misspelled. Did you mean "receive"?', ['receive']]]],
  ['COMMON_MISSPELLING', 'Teh end', false, [[0, 3, '"Teh" is misspelled. Did you mean "The"?', ['The']]]],
  ['COMMON_MISSPELLING', 'TEH END', false, [[0, 3, '"TEH" is misspelled. Did you mean "THE"?', ['THE']]]],
  ['COMMON_MISSPELLING', 'the carribean sea', false, [[4, 9, '"carribean" is misspelled. Did you mean "Caribbean"?', ['Caribbean']]]],
  ['CONFUSED_PHRASE', 'I could care less.', false, [[2, 15, '"could care less" is usually a slip for "couldn\'t care less".', ["couldn't care less"]]]],
  ['CONFUSED_PHRASE', 'Your welcome', false, [[0, 12, '"Your welcome" is usually a slip for "You\'re welcome".', ["You're welcome"]]]],
  ['CONFUSED_PHRASE', 'you should  of known', false, [[4, 10, '"should  of" is usually a slip for "should have".', ['should have']]]],
  ['CONFUSED_PHRASE', 'try and win', false, [[0, 7, '"try and" is usually a slip for "try to".', ['try to']]]],
  ['A_AN_VOWEL', 'a hour', false, [[0, 6, 'Use "an" instead of "a" before "hour" - it starts with a vowel sound.', ['an hour']]]],
  ['A_AN_VOWEL', 'A honest man', false, [[0, 8, 'Use "an" instead of "a" before "honest" - it starts with a vowel sound.', ['An honest']]]],
  ['A_AN_VOWEL', 'a FAQ', false, [[0, 5, 'Use "an" instead of "a" before "FAQ" - it starts with a vowel sound.', ['an FAQ']]]],
  ['A_AN_VOWEL', 'a  apple', false, [[0, 8, 'Use "an" instead of "a" before "apple" - it starts with a vowel sound.', ['an apple']]]],
  ['AN_A_CONSONANT', 'an horse', false, [[0, 8, 'Use "a" instead of "an" before "horse" - it starts with a consonant sound.', ['a horse']]]],
  ['AN_A_CONSONANT', 'An one', false, [[0, 6, 'Use "a" instead of "an" before "one" - it starts with a consonant sound.', ['A one']]]],
  ['AN_A_CONSONANT', 'an URL', false, [[0, 6, 'Use "a" instead of "an" before "URL" - it starts with a consonant sound.', ['a URL']]]],
  ['AN_A_CONSONANT', 'an European', false, [[0, 11, 'Use "a" instead of "an" before "European" - it starts with a consonant sound.', ['a European']]]],
  ['AN_A_CONSONANT', 'an unicorn', false, [[0, 10, 'Use "a" instead of "an" before "unicorn" - it starts with a consonant sound.', ['a unicorn']]]],
  ['HE_SHE_IT_VERB', 'He go home', false, [[0, 5, 'With "He", the verb should be "goes".', ['He goes']]]],
  ['HE_SHE_IT_VERB', 'it have', false, [[0, 7, 'With "it", the verb should be "has".', ['it has']]]],
  ['HE_SHE_IT_VERB', 'She TRY', false, [[0, 7, 'With "She", the verb should be "tries".', ['She TRIES']]]],
  ['HE_SHE_IT_DONT', 'He dont care', false, [[0, 7, 'With "He", use "doesn\'t".', ["He doesn't"]]]],
  ['HE_SHE_IT_DONT', "no one don't", false, [[0, 12, 'With "no one", use "doesn\'t".', ["no one doesn't"]]]],
  ['HE_SHE_IT_DONT', 'IT DONT', false, [[0, 7, 'With "IT", use "doesn\'t".', ["IT DOESN'T"]]]],
  ['ITS_A', 'Its a good idea', false, [[0, 3, '"it\'s" (it is / it has) is needed here. "its" is the possessive.', ["It's"]]]],
  ['ITS_A', 'its time to go', false, [[0, 3, '"it\'s" (it is / it has) is needed here. "its" is the possessive.', ["it's"]]]],
  ['THEIR_THEYRE', 'their going home', false, [[0, 11, '"they\'re" (they are) is needed here. "their" is the possessive.', ["they're going"]]]],
  ['THEIR_THEYRE', 'Their about to leave', false, [[0, 14, '"they\'re" (they are) is needed here. "their" is the possessive.', ["They're about to"]]]],
  ['EVERYDAY_ADVERB', 'I run everyday.', false, [[6, 8, 'As an adverb (each day) it\'s two words: "every day". "everyday" is an adjective ("everyday life").', ['every day']]]],
  ['EVERYDAY_ADVERB', 'Everyday at noon', false, [[0, 8, 'As an adverb (each day) it\'s two words: "every day". "everyday" is an adjective ("everyday life").', ['Every day']]]],
  ['PLURAL_SUBJECT_WAS', 'they was late', false, [[0, 8, '"they" takes a plural verb: "they were".', ['they were']]]],
  ['PLURAL_SUBJECT_WAS', 'People IS', false, [[0, 9, '"People" takes a plural verb: "People are".', ['People ARE']]]],
  ['I_IS', 'I is here', false, [[0, 4, 'Use "I am".', ['I am']]]],
  ['I_IS', 'I were', false, [[0, 6, 'Use "I was".', ['I was']]]],
  ['DOUBLE_NEGATIVE', "There isn't nothing", false, [[6, 13, 'Double negative - "isn\'t nothing" reads as a positive. Try "isn\'t anything".', ["isn't anything"]]]],
  ['DOUBLE_NEGATIVE', 'It wasnt Nobody', false, [[3, 12, 'Double negative - "wasnt Nobody" reads as a positive. Try "wasnt anybody".', ['wasnt anybody']]]],
  ['ITS_IT_S', "The app and it's own style", false, [[12, 8, '"it\'s" means "it is". The possessive is "its".', ['its own']]]],
  ['ITS_IT_S', "It's VALUE", false, [[0, 10, '"it\'s" means "it is". The possessive is "its".', ['Its VALUE']]]],
  ['YOUR_YOURE', 'your welcome', false, [[0, 12, 'Did you mean "you\'re" (you are)? "your" shows possession.', ["you're welcome"]]]],
  ['YOUR_YOURE', 'Your going to love it', false, [[0, 10, 'Did you mean "you\'re" (you are)? "your" shows possession.', ["You're going"]]]],
  ['YOUR_YOURE', 'your the best', false, [[0, 13, 'Did you mean "you\'re" (you are)? "your" shows possession.', ["you're the best"]]]],
  ['YOURE_YOUR', "Send you're email", false, [[5, 12, '"you\'re" means "you are". The possessive is "your".', ['your email']]]],
  ['THEN_THAN', 'better then ever', false, [[0, 11, 'Comparisons use "than". "then" refers to time or sequence.', ['better than']]]],
  ['THEN_THAN', 'MORE THEN', false, [[0, 9, 'Comparisons use "than". "then" refers to time or sequence.', ['MORE THAN']]]],
  ['AFFECT_EFFECT', 'the affect was huge', false, [[0, 10, '"effect" is the noun (the result); "affect" is the verb (to influence).', ['the effect']]]],
  ['AFFECT_EFFECT', 'a long-term affect', false, [[2, 16, '"effect" is the noun (the result); "affect" is the verb (to influence).', ['long-term effect']]]],
  ['EFFECT_AFFECT', 'This will effect the results', false, [[5, 15, 'To influence something is to "affect" it. "effect" is the noun.', ['will affect the']]]],
  ['COMMA_SPLICE', 'We tried everything, it was late', false, [[19, 8, 'Possible comma splice - two complete sentences are joined with only a comma. Use a period, a semicolon, or add a conjunction.', ['. It was', '; it was', ', and it was']]]],
  ['COMMA_SPLICE', 'I called the shop, I was angry', false, [[17, 7, 'Possible comma splice - two complete sentences are joined with only a comma. Use a period, a semicolon, or add a conjunction.', ['. I was', '; I was', ', and I was']]]],
  ['WHO_WHOM', 'To who it may concern', P, [[0, 6, 'After a preposition, "whom" is the formal choice.', ['To whom']]]],
  ['LOOSE_LOSE', "Don't loose it", false, [[0, 11, 'Did you mean "lose" (to misplace / not win)? "loose" means not tight.', ["Don't lose"]]]],
  ['LOOSE_LOSE', 'going to loose', false, [[0, 14, 'Did you mean "lose" (to misplace / not win)? "loose" means not tight.', ['going to lose']]]],
  ['MISSING_APOSTROPHE', 'I dont know', false, [[2, 4, '"dont" is missing an apostrophe - "don\'t".', ["don't"]]]],
  ['MISSING_APOSTROPHE', 'im here', false, [[0, 2, '"im" is missing an apostrophe - "I\'m".', ["I'm"]]]],
  ['MISSING_APOSTROPHE', 'Youre right', false, [[0, 5, '"Youre" is missing an apostrophe - "You\'re".', ["You're"]]]],
  ['MISSING_APOSTROPHE', 'WOULDVE', false, [[0, 7, '"WOULDVE" is missing an apostrophe - "WOULD\'VE".', ["WOULD'VE"]]]],
  ['LETS_LET_S', 'lets go', false, [[0, 7, 'Did you mean "let\'s go" (let us)?', ["let's go"]]]],
  ['LETS_LET_S', 'Lets meet', false, [[0, 9, 'Did you mean "let\'s meet" (let us)?', ["Let's meet"]]]],
  ['TO_TOO', 'to much', false, [[0, 7, 'Use "too much" (excessively), not "to much".', ['too much']]]],
  ['TO_TOO', 'It is to late.', false, [[6, 7, 'Use "too late" (excessively), not "to late".', ['too late']]]],
  ['TO_TOO', 'TO LATE', false, [[0, 7, 'Use "too LATE" (excessively), not "to LATE".', ['TOO LATE']]]],
  ['TO_TOO', 'far to close now', false, [[4, 8, 'Use "too close" (excessively), not "to close".', ['too close']]]],
  ['THEIR_THERE_VERB', 'Their is a cat', false, [[0, 8, 'Use "there is" - "their" shows possession.', ['There is']]]],
  ['THEIR_THERE_VERB', "their isn't", false, [[0, 11, 'Use "there isn\'t" - "their" shows possession.', ["there isn't"]]]],
  ['THEIR_THERE_VERB', 'their will be', false, [[0, 13, 'Use "there will be" - "their" shows possession.', ['there will be']]]],
  ['THEYRE_THEIR', "they're car", false, [[0, 11, '"they\'re" means "they are". The possessive is "their".', ['their car']]]],
  ['ME_AND_SUBJECT', 'Me and my friend went home', false, [[0, 21, 'As the subject of a sentence, use "my friend and I" rather than "Me and my friend".', ['My friend and I went']]]],
  ['ME_AND_SUBJECT', 'Hi. Me and John are here', false, [[2, 17, 'As the subject of a sentence, use "John and I" rather than "Me and John".', ['. John and I are']]]],
  ['SHOULD_HAVE_PAST', 'I should have went', false, [[2, 16, 'After "should have", use the past participle "gone".', ['should have gone']]]],
  ['SHOULD_HAVE_PAST', 'She has ate', false, [[4, 7, 'After "has", use the past participle "eaten".', ['has eaten']]]],
  ['LOWERCASE_I', 'i think', false, [[0, 1, 'The pronoun "I" is always capitalized.', ['I']]]],
  ['LOWERCASE_I', 'yes i.', false, [[3, 2, 'The pronoun "I" is always capitalized.', [' I']]]],
  ['LOWERCASE_I', 'so (i) did', false, [[3, 2, 'The pronoun "I" is always capitalized.', ['(I']]]],
  ['LOWERCASE_I', 'one\ni', false, [[3, 2, 'The pronoun "I" is always capitalized.', ['\nI']]]],
  ['SENTENCE_CAPITALIZATION', 'Done. next step', false, [[6, 1, 'Start the new sentence with a capital letter.', ['N']]]],
  ['SENTENCE_CAPITALIZATION', 'He said "Stop." then left', false, [[16, 1, 'Start the new sentence with a capital letter.', ['T']]]],
  ['FIRST_WORD_LOWERCASE', 'hello there friend', P, [[0, 1, 'Start with a capital letter.', ['H']]]],
  ['FIRST_WORD_LOWERCASE', '  hello, there friend', P, [[0, 3, 'Start with a capital letter.', ['  H']]]],
  ['PROPER_NOUN_LOWERCASE', 'see you on monday', false, [[11, 6, '"Monday" is a proper noun - capitalize it.', ['Monday']]]],
  ['REPEATED_WORD', 'this this', false, [[0, 9, 'The word "this" is repeated.', ['this']]]],
  ['REPEATED_WORD', 'This  this', false, [[0, 10, 'The word "This" is repeated.', ['This']]]],
  ['MISSING_SPACE_AFTER_PUNCT', 'the end.The next', false, [[4, 7, 'Add a space after ".".', ['end. The']]]],
  ['MISSING_SPACE_AFTER_COMMA', 'red,green', false, [[2, 7, 'Add a space after the comma.', ['d, green']]]],
  ['MULTIPLE_SPACES', 'one  two', false, [[2, 3, 'Remove the extra space.', ['e ']]]],
  ['SPACE_BEFORE_PUNCT', 'Hello , world', false, [[4, 3, 'Remove the space before ",".', ['o,']]]],
  ['SPACE_BEFORE_PUNCT', 'Hello .', false, [[4, 3, 'Remove the space before ".".', ['o.']]]],
  ['DOUBLE_PUNCTUATION', 'What?!', false, [[4, 2, 'Use a single "?". Stacked marks read as shouting.', ['?']]]],
  ['DOUBLE_PUNCTUATION', 'No!!!', false, [[2, 3, 'Use a single "!". Stacked marks read as shouting.', ['!']]]],
  ['DOUBLE_PUNCTUATION', 'Wait.. ok', false, [[4, 2, 'Use a single period, or an ellipsis "…" for a pause.', ['.', '…']]]],
  ['DOUBLE_PUNCTUATION', 'a,, b', false, [[1, 2, 'Repeated ",".', [',']]]],
  ['ELLIPSIS_CHARACTER', 'Wait...', P, [[4, 3, 'Typographically, a single ellipsis character "…" is preferred.', ['…']]]],
  ['COMMA_AFTER_INTRODUCTORY', 'However we lost.', false, [[0, 8, 'Add a comma after the introductory "However".', ['However, ']]]],
  ['COMMA_AFTER_INTRODUCTORY', 'It rained. In fact we stayed.', false, [[9, 10, 'Add a comma after the introductory "In fact".', ['. In fact, ']]]],
  ['QUESTION_MARK_MISSING', 'Can you send it.', false, [[15, 1, 'This reads as a question - end it with a question mark.', ['?']]]],
  ['QUESTION_MARK_MISSING', 'Can you go. Can you come.', false, [
    [10, 1, 'This reads as a question - end it with a question mark.', ['?']],
    [24, 1, 'This reads as a question - end it with a question mark.', ['?']],
  ]],
  ['EG_IE_ABBREVIATION', 'fruit, eg apples', false, [[7, 2, 'Write "e.g." with periods.', ['e.g.']]]],
  ['EG_IE_ABBREVIATION', 'ie: this', false, [[0, 2, 'Write "i.e." with periods.', ['i.e.']]]],
  ['WORDY_PHRASE', 'In order to win', false, [[0, 11, '"To" says this more directly than "In order to".', ['To']]]],
  ['WORDY_PHRASE', 'It is important to note that prices rose.', false, [[0, 30, '"It is important to note that" is filler - consider removing it.', ['P']]]],
  ['WORDY_PHRASE', 'We saw the end result.', false, [[11, 10, '"end result" says the same thing twice. "result" is enough.', ['result']]]],
  ['WORDY_PHRASE', 'We paid a total of ten.', false, [[8, 11, '"a total of" is redundant - the sentence works without it.', ['']]]],
  ['WORDY_PHRASE', 'Prices rose, needless to say.', false, [[13, 15, '"needless to say" is filler - consider removing it.', ['']]]],
  ['WORDY_PHRASE', 'Prior to the meeting', P, [[0, 8, '"Before" says this more directly than "Prior to".', ['Before']]]],
  ['WEAK_INTENSIFIER', 'This is very good', P, [[8, 9, '"very good" is a weak intensifier. One precise word lands harder: "excellent".', ['excellent', 'good']]]],
  ['WEAK_INTENSIFIER', 'Very good', P, [[0, 9, '"Very good" is a weak intensifier. One precise word lands harder: "Excellent".', ['Excellent', 'good']]]],
  ['FILLER_WORD', 'That is just great', P, [[8, 5, '"just" is filler here - the sentence is stronger without it.', ['']]]],
  ['FILLER_WORD', 'Basically it works', P, [[0, 11, '"Basically" is filler here - the sentence is stronger without it.', ['I']]]],
  ['FILLER_WORD', 'It is kind of odd', P, [[6, 8, '"kind of" is filler here - the sentence is stronger without it.', ['']]]],
  ['PASSIVE_VOICE', 'The report was written by the committee', P, [[11, 18, 'Passive voice - consider naming who does the action first ("X written …") so the sentence is direct.', []]]],
  ['HEDGING', 'In my opinion, the plan works', P, [[0, 16, '"In my opinion," softens your point. Cutting it sounds more confident.', ['T']]]],
  ['HEDGING', 'Does that make sense?', P, [[0, 21, '"Does that make sense?" softens your point. Cutting it sounds more confident.', ['']]]],
  ['HEDGING', 'I just wanted to say hi', P, [[0, 16, '"I just wanted to" is apologetic. "I wanted to" is direct and still polite.', ['I wanted to']]]],
  ['CLICHE', 'Let us touch base soon', P, [[7, 10, '"touch base" is a cliché. Say what you specifically mean instead.', []]]],
  ['NON_INCLUSIVE_LANGUAGE', 'Ask the chairman', P, [[8, 8, 'Consider "chairperson" instead of "chairman" - it\'s more inclusive.', ['chairperson']]]],
  ['NON_INCLUSIVE_LANGUAGE', 'Mankind', P, [[0, 7, 'Consider "Humanity" instead of "Mankind" - it\'s more inclusive.', ['Humanity']]]],
  ['EXCLAMATION_OVERUSE', 'Hi! Yes! Go! Now!', P, [[7, 1, 'Several exclamation marks make the text feel shouty. Keep one for emphasis.', ['.']]]],
  ['SENTENCE_TOO_LONG', LONG_40, P, [[0, LONG_40.length, 'This sentence is 40 words long. Readers lose the thread past ~30 - consider splitting it.', []]]],
];

const QUIET: [string, string, boolean, CheckOptions?][] = [
  ['COMMON_MISSPELLING', 'tehx and xteh', P],
  ['COMMON_MISSPELLING', 'teh', P, { dictionary: ['TEH'] }],
  ['CONFUSED_PHRASE', 'your welcome message', P],
  ['CONFUSED_PHRASE', 'try and error', P],
  ['CONFUSED_PHRASE', 'Try and  catch it', P],
  ['A_AN_VOWEL', 'a horse, a one-time fee, a European, a NASA project, a URL, a union, a us', P],
  ['A_AN_VOWEL', 'a aswell', P],
  ['AN_A_CONSONANT', 'an onerous task, an hour, an FAQ, an SQL, an apple, an umbrella', P],
  ['HE_SHE_IT_VERB', 'Did he go home? let it run, made it work, we watch he go', P],
  ['HE_SHE_IT_DONT', "they don't, he doesn't", P],
  ['ITS_A', 'its time zone, its in-house team, its own', P],
  ['THEIR_THEYRE', 'their house', P],
  ['EVERYDAY_ADVERB', 'everyday life', P],
  ['PLURAL_SUBJECT_WAS', 'they were', P],
  ['I_IS', 'i is, I Is, I am', P],
  ['DOUBLE_NEGATIVE', "isn't anything", P],
  ['ITS_IT_S', "it's raining", P],
  ['YOUR_YOURE', 'your right hand, your next step, your welcome message', P],
  ['YOURE_YOUR', "you're right", P],
  ['THEN_THAN', 'and then', P],
  ['AFFECT_EFFECT', 'the affect on us, to affect', P],
  ['EFFECT_AFFECT', 'the effect of it', P],
  ['COMMA_SPLICE', 'Thanks, he said', P],
  ['COMMA_SPLICE', 'When we got home, we were tired', P],
  ['COMMA_SPLICE', 'It rained, we stayed', P],
  ['COMMA_SPLICE', 'Well, I said. Of course, it was', P],
  ['WHO_WHOM', 'to who is there', P],
  ['WHO_WHOM', 'To who it may concern', false],
  ['LOOSE_LOSE', 'a loose shirt', P],
  ['MISSING_APOSTROPHE', 'ill, wont, wed, lets', P],
  ['MISSING_APOSTROPHE', 'I dont know', P, { dictionary: ['dont'] }],
  ['LETS_LET_S', 'he lets them', P],
  ['TO_TOO', 'to close it', P],
  ['TO_TOO', 'to light up', P],
  ['TO_TOO', 'to much of', P],
  ['TO_TOO', 'I want to close', P],
  ['TO_TOO', 'to close.', P],
  ['THEIR_THERE_VERB', 'their car', P],
  ['THEYRE_THEIR', "they're late", P],
  ['ME_AND_SUBJECT', 'He saw me and John went', P],
  ['SHOULD_HAVE_PAST', 'I have paid, I have gone', P],
  ['LOWERCASE_I', 'iPhone, pi is, Hi there', P],
  ['SENTENCE_CAPITALIZATION', 'Dr. smith, e.g. this, J. doe, Item 5. next, Wait.. what, Done. iPhone', P],
  ['FIRST_WORD_LOWERCASE', 'hello there', P],
  ['FIRST_WORD_LOWERCASE', 'hello there friend', false],
  ['PROPER_NOUN_LOWERCASE', 'march on, x.monday, go/slack, Monday', P],
  ['REPEATED_WORD', 'the the, that that, the theory', P],
  ['MISSING_SPACE_AFTER_PUNCT', 'U.S.Army', P],
  ['MISSING_SPACE_AFTER_COMMA', '1,000 and a, b', P],
  ['MULTIPLE_SPACES', 'one two\t\tthree', P],
  ['SPACE_BEFORE_PUNCT', 'smile :) call :-) grin :D wait ... ok !!', P],
  ['DOUBLE_PUNCTUATION', 'Wait... ok.', P],
  ['ELLIPSIS_CHARACTER', 'Wait...', false],
  ['COMMA_AFTER_INTRODUCTORY', 'However the plan failed. Instead of this. However, we lost. However We lost.', P],
  ['QUESTION_MARK_MISSING', 'Can you send it? I can you see. Can you.', P],
  ['EG_IE_ABBREVIATION', 'e.g. apples, EG apples, ie6', P],
  ['WORDY_PHRASE', 'Prior to the meeting', false],
  ['WEAK_INTENSIFIER', 'This is very good', false],
  ['FILLER_WORD', 'just now, definitely not, very good, just Great', P],
  ['PASSIVE_VOICE', 'The report was written yesterday', P],
  ['HEDGING', 'In my opinion, the plan works', false],
  ['CLICHE', 'Let us touch base soon', false],
  ['NON_INCLUSIVE_LANGUAGE', 'Ask the chairman', false],
  ['EXCLAMATION_OVERUSE', 'Hi! Yes! Go!', P],
  ['EXCLAMATION_OVERUSE', 'Hi! Yes! Go! Now!', false],
  ['SENTENCE_TOO_LONG', LONG_39, P],
  ['SENTENCE_TOO_LONG', LONG_40, false],
];

describe('each rule', () => {
  it.each(FIRES)('%s fires on %j', (id, text, picky, expected) => {
    expect(hits(only(id, text, picky))).toEqual(expected);
  });

  it.each(QUIET)('%s stays quiet on %j', (id, text, picky, options) => {
    expect(hits(only(id, text, picky, options))).toEqual([]);
  });

  it('has a firing row and a quiet row for every rule', () => {
    const fired = new Set(FIRES.map(([id]) => id));
    const quiet = new Set(QUIET.map(([id]) => id));
    expect(ALL_IDS.filter((id) => !fired.has(id) || !quiet.has(id))).toEqual([]);
  });
});

// Each of these texts makes its rule fire when it runs (the rows above).
describe('turning rules off', () => {
  it.each(FIRES.map(([id, text]) => [id, text] as const))('%s disabled by id or by category gives nothing on %j', (id, text) => {
    const ofRule = (options: CheckOptions) => check(text, { picky: true, ...options }).filter((i) => i.id === id);
    expect(ofRule({ disabledRules: [id] })).toEqual([]);
    expect(ofRule({ disabledCategories: [categoryOf(id)] })).toEqual([]);
  });
});

describe('the finding record', () => {
  it('carries the rule record, with autocorrect only for a single non-empty replacement', () => {
    const [issue] = only('MISSING_APOSTROPHE', 'I dont know', false);
    expect(issue).toEqual({
      id: 'MISSING_APOSTROPHE',
      message: '"dont" is missing an apostrophe - "don\'t".',
      shortMessage: 'Apostrophe',
      offset: 2,
      length: 4,
      replacements: [{ value: "don't" }],
      category: 'spelling',
      severity: 'error',
      picky: false,
      autocorrect: true,
      source: 'rules',
    });
    expect(Object.keys(issue)).toEqual(['id', 'message', 'shortMessage', 'offset', 'length', 'replacements', 'category', 'severity', 'picky', 'autocorrect', 'source']);
    // An autocorrect rule whose replacement is a removal is not autocorrect.
    const [removal] = only('MULTIPLE_SPACES', 'one  two', false);
    expect(removal.autocorrect).toBe(true);
    const [long] = only('SENTENCE_TOO_LONG', LONG_40, true);
    expect(long).toMatchObject({ picky: true, autocorrect: false, source: 'rules', shortMessage: 'Long sentence', category: 'clarity', severity: 'suggestion' });
  });
});
