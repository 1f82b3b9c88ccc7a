import { describe, expect, it } from 'vitest';
import { extendMerged, isCompleteThought, isNewQuestion, looksLikeQuestion, mergeTranscript, pendingQuestion } from './transcript';
import type { Speaker, TranscriptEntry } from './types';

let nextId = 1;
const line = (speaker: Speaker, text: string, at_ms: number): TranscriptEntry => ({ id: nextId++, speaker, text, at_ms });

describe('mergeTranscript', () => {
  it.each([
    ['same side 2.9 s apart joins', [line('them', 'so tell', 0), line('them', '  me more ', 2900)], ['them:so tell me more']],
    ['same side 3.1 s apart stays apart', [line('them', 'one', 0), line('them', 'two', 3100)], ['them:one', 'them:two']],
    ['the window runs from the last joined line', [line('me', 'a', 0), line('me', 'b', 2500), line('me', 'c', 5000)], ['me:a b c']],
    ['a note keeps two of their lines apart', [line('them', 'one', 0), line('note', 'n', 100), line('them', 'two', 200)], ['them:one', 'note:n', 'them:two']],
    ['coach lines never join', [line('coach', 'q1', 0), line('coach', 'q2', 100)], ['coach:q1', 'coach:q2']],
    ['sides alternate', [line('me', 'hi', 0), line('them', 'hello', 100)], ['me:hi', 'them:hello']],
  ])('%s', (_name, entries, want) => {
    expect(mergeTranscript(entries).map((s) => `${s.speaker}:${s.text}`)).toEqual(want);
  });

  it('a joined segment keeps the first id and moves lastId and at_ms to the last line', () => {
    const a = line('them', 'x', 10);
    const b = line('them', 'y', 20);
    expect(mergeTranscript([a, b])).toEqual([{ id: a.id, lastId: b.id, speaker: 'them', text: 'x y', at_ms: 20 }]);
  });
});

describe('extendMerged', () => {
  const call = [line('me', 'hi', 0), line('them', 'so tell', 5000)];
  it.each([
    ['a line joining the last turn', line('them', 'me more', 6000)],
    ['a line starting a turn', line('me', 'sure', 12000)],
  ])('%s: the same turns as a fresh merge, the turns before kept, the earlier result untouched', (_name, added) => {
    const before = extendMerged(null, call);
    const shown = before.segments.map((s) => ({ ...s }));
    const after = extendMerged(before, [...call, added]);
    expect(after.segments).toEqual(mergeTranscript([...call, added]));
    expect(after.segments[0]).toBe(before.segments[0]);
    expect(before.segments).toEqual(shown);
  });

  it('lines that are not a continuation are merged afresh', () => {
    const before = extendMerged(null, call);
    const other = [line('them', 'another call', 0)];
    expect(extendMerged(before, other).segments).toEqual(mergeTranscript(other));
    expect(extendMerged(before, call.slice(1)).segments).toEqual(mergeTranscript(call.slice(1)));
  });
});

describe('pendingQuestion', () => {
  const question = 'what is your biggest weakness?';
  it.each([
    ['their question alone', [line('them', question, 0)], question],
    ['a five-word reply leaves it pending', [line('them', question, 0), line('me', 'well I would say that', 5000)], question],
    ['a six-word reply answers it', [line('them', question, 0), line('me', 'well I would say that probably', 5000)], null],
    ['a statement after the question is skipped', [line('them', question, 0), line('them', 'we shipped it on friday', 5000)], question],
    ['no question at all', [line('them', 'we shipped it on friday', 0)], null],
  ])('%s', (_name, entries, want) => {
    expect(pendingQuestion(entries)?.text ?? null).toBe(want);
  });
});

describe('isNewQuestion', () => {
  const seg = (id: number, text: string) => ({ id, lastId: id, speaker: 'them', text, at_ms: 0 });
  const long = 'x'.repeat(40);
  it.each([
    ['nothing answered yet', seg(3, 'a'), null, true],
    ['a later segment', seg(4, 'a'), { id: 3, length: 1, count: 2 }, true],
    ['an earlier segment', seg(2, long), { id: 3, length: 1, count: 1 }, false],
    ['same turn grown by 26 characters', seg(3, 'y'.repeat(36)), { id: 3, length: 10, count: 1 }, true],
    ['same turn grown by 25 characters', seg(3, 'y'.repeat(35)), { id: 3, length: 10, count: 1 }, false],
    ['same turn answered twice already', seg(3, long + long), { id: 3, length: 1, count: 2 }, false],
  ])('%s', (_name, segment, last, want) => {
    expect(isNewQuestion(segment, last)).toBe(want);
  });
});

describe('isCompleteThought', () => {
  const connectors = 'is going to,are going to,going to,gonna,and,or,but,so,the,a,an,of,that,which,because,if,when,then,than,as,by,into,about,my,your,our,their'.split(',');
  it.each(connectors)('a line ending in "%s" is unfinished', (word) => {
    expect(isCompleteThought(`we talked ${word}`)).toBe(false);
    expect(isCompleteThought(`we talked ${word},  `)).toBe(false);
  });
  it.each([
    ['', false],
    [' ,;: ', false],
    ['and then we.', true],
    ['is that right?', true],
    ['we shipped it', true],
    ['the data', true],
  ])('%j → %s', (text, want) => {
    expect(isCompleteThought(text)).toBe(want);
  });
});

describe('looksLikeQuestion', () => {
  it.each([
    ["so, what's your biggest weakness", true],
    ['and then we', false],
    ['why?', false],
    ['we shipped it last week. how did you handle the rollout', true],
    ['we shipped it? and more', true],
    ['the weather is nice today', false],
    ['okay, um, so tell me about yourself', true],
    ['where did you work before', true],
    ['where we work is nice', false],
    ['does it scale well', true],
    ['has your team grown', true],
    ['any thoughts on the plan', true],
    ['your biggest win last year', true],
    ['we would love to hear. i would like to know your plans', true],
    ['the plan works, right', true],
    ["it shipped late, isn't it", true],
    ['it shipped late right now', false],
    ['give an example from work', true],
    ['that is the biggest challenge we face', true],
  ])('%j → %s', (text, want) => {
    expect(looksLikeQuestion(text)).toBe(want);
  });

  const openers = [
    'what', "what's", 'whats', 'how', "how's", 'why', 'who', "who's", 'which', 'whose',
    'when did', 'where do', 'when does', 'where is', 'when are', 'where was', 'when were', 'where would', 'when will',
    'where can', 'when could', 'where should', 'when have', 'where has', 'when had', "where 's", "when 're",
    'can you', 'could you', 'would you', 'will you', 'do you', 'did you',
    'does it', 'does that', 'does this', 'does the', 'does your', 'does a', 'does an', 'have you',
    'has it', 'has that', 'has this', 'has the', 'has your', 'are you', 'were you', 'is there', 'is it', 'is that',
    "isn't", "aren't", "don't you", 'shall we', 'should we', 'tell me', 'tell us', 'walk me', 'walk us', 'take me',
    'take us', 'talk me', 'run me', 'describe', 'explain', 'give me', 'give us', 'give an example',
    'any experience', 'any thoughts', 'any questions', 'any idea', 'rate your', 'so your',
    'your biggest', 'your greatest', 'your main', 'your last', 'your current', 'your most',
  ];
  it.each(openers)('a line opening with "%s" is a question', (opener) => {
    expect(looksLikeQuestion(`${opener} zorble plinth`)).toBe(true);
  });
  const fillers = 'so,and,okay,ok,alright,right,well,now,then,great,cool,um,uh,yeah,yes,no,but,also,next,first,finally,lastly'.split(',');
  it.each(fillers)('the filler "%s" may come first', (filler) => {
    expect(looksLikeQuestion(`${filler}, ${filler} how zorble plinth`)).toBe(true);
  });
  it('an opener must end at a word boundary', () => {
    expect(looksLikeQuestion('whatever zorble plinth')).toBe(false);
    expect(looksLikeQuestion('however zorble plinth')).toBe(false);
  });

  const prompts = [
    "i'd like to know", 'i would like to hear', "i'd like to understand", 'i want to know', 'i want to hear', 'i want to understand',
    "i'm curious", 'im curious', "we're curious", 'were curious', 'curious to', 'curious about', 'curious how', 'curious what', 'curious if',
    'can you tell', 'could you walk', 'can you talk', 'could you explain', 'can you describe', 'could you share', 'can you give',
    'tell me about', 'tell us a bit', 'tell me a little', 'tell us more', 'tell me how', 'tell us why', 'tell me what',
    'walk me through', 'walk us through', 'a time when', 'an example of', 'what would you', 'how would you', 'how do you',
    'how did you', 'how have you', 'why did you', 'why do you', 'why would you', 'what do you think', 'what are your',
    'what is your', "what's your", 'do you have any', 'do you have experience', 'have you ever', 'have you worked',
    'have you used', 'have you done', 'have you built', 'are you familiar', 'how familiar', 'how comfortable',
    'where do you see', 'why should we', 'why do you want', 'what interests you', 'biggest challenge', 'biggest weakness',
    'biggest strength', 'biggest achievement', 'questions for me', 'questions for us', 'would you say',
  ];
  it.each(prompts)('"%s" inside the last two sentences is a prompt', (prompt) => {
    expect(looksLikeQuestion(`we met last year. then ${prompt} zorble plinth`)).toBe(true);
  });
  it('a prompt three sentences back no longer counts', () => {
    expect(looksLikeQuestion('we said have you ever zorbled. we met. it rained')).toBe(false);
  });
  it.each(['right', 'correct', "isn't it", 'isnt it', "don't you think", 'dont you think'])('a tag "%s" at the very end', (tag) => {
    expect(looksLikeQuestion(`the plinth zorbles, ${tag}`)).toBe(true);
    expect(looksLikeQuestion(`the plinth zorbles, ${tag}?`)).toBe(true);
    expect(looksLikeQuestion(`the plinth zorbles ${tag} now`)).toBe(false);
  });
});
