// Turning transcript lines into turns, and telling when the other side asked
// something worth answering.
import type { AnsweredLine, TranscriptEntry, TranscriptSegment } from './types';

const MERGE_WINDOW_MS = 3000;

// A loaded transcript with the lines that came by event meanwhile, each id once, in order.
export function mergeEntries(loaded: readonly TranscriptEntry[], heard: readonly TranscriptEntry[]): TranscriptEntry[] {
  const ids = new Set(loaded.map((e) => e.id));
  return [...loaded, ...heard.filter((e) => !ids.has(e.id))].sort((a, b) => a.id - b.id);
}

function addLine(segments: TranscriptSegment[], e: TranscriptEntry): void {
  const last = segments[segments.length - 1];
  const joins =
    last !== undefined &&
    last.speaker === e.speaker &&
    (e.speaker === 'them' || e.speaker === 'me') &&
    e.at_ms - last.at_ms <= MERGE_WINDOW_MS;
  if (joins) {
    last.text = `${last.text} ${e.text}`.replace(/\s+/g, ' ').trim();
    last.lastId = e.id;
    last.at_ms = e.at_ms;
  } else {
    segments.push({ id: e.id, lastId: e.id, speaker: e.speaker, text: e.text, at_ms: e.at_ms });
  }
}

export function mergeTranscript(entries: readonly TranscriptEntry[]): TranscriptSegment[] {
  const segments: TranscriptSegment[] = [];
  for (const e of entries) addLine(segments, e);
  return segments;
}

export interface MergedTranscript {
  entries: readonly TranscriptEntry[];
  segments: TranscriptSegment[];
}

// The turns of `entries`, reusing `before` when the lines only grew since:
// a live call adds one line at a time, and only the last turn can change.
export function extendMerged(before: MergedTranscript | null, entries: readonly TranscriptEntry[]): MergedTranscript {
  const grew = before !== null && entries.length >= before.entries.length && before.entries.every((e, i) => entries[i] === e);
  if (!grew) return { entries, segments: mergeTranscript(entries) };
  if (entries.length === before.entries.length) return before;
  // Only the last turn can grow: it gets its own copy, the earlier result keeps its own.
  const segments = [...before.segments];
  if (segments.length > 0) segments[segments.length - 1] = { ...segments[segments.length - 1] };
  for (let i = before.entries.length; i < entries.length; i++) addLine(segments, entries[i]);
  return { entries, segments };
}

export function lastTheirLine(entries: readonly TranscriptEntry[]): TranscriptSegment | null {
  const segments = mergeTranscript(entries);
  const last = segments[segments.length - 1];
  return last?.speaker === 'them' ? last : null;
}

const wordCount = (text: string) => text.split(/\s+/).filter(Boolean).length;

// The other side's latest question, unless the user has already answered it.
export function pendingQuestion(entries: readonly TranscriptEntry[]): TranscriptSegment | null {
  const segments = mergeTranscript(entries);
  for (let i = segments.length - 1; i >= 0; i--) {
    const s = segments[i];
    if (s.speaker === 'me' && wordCount(s.text) >= 6) return null;
    if (s.speaker === 'them' && looksLikeQuestion(s.text)) return s;
  }
  return null;
}

const REPEAT_GROWTH = 25;

// One growing turn is answered at most twice.
export function isNewQuestion(segment: TranscriptSegment, last: AnsweredLine | null): boolean {
  if (!last || segment.id > last.id) return true;
  if (segment.id === last.id) return last.count < 2 && segment.text.length - last.length > REPEAT_GROWTH;
  return false;
}

const DANGLING =
  /\b(?:is going to|are going to|going to|gonna|and|or|but|so|the|a|an|of|that|which|because|if|when|then|than|as|by|into|about|my|your|our|their)$/;

export function isCompleteThought(text: string): boolean {
  const t = text.toLowerCase().trim().replace(/[,;:\s]+$/, '');
  if (!t) return false;
  if (/[?.!]$/.test(t)) return true;
  return !DANGLING.test(t);
}

const FILLERS = 'so|and|okay|ok|alright|right|well|now|then|great|cool|um|uh|yeah|yes|no|but|also|next|first|finally|lastly';
const OPENERS = [
  "what|what's|whats|how|how's|why|who|who's|which|whose",
  "(?:when|where)\\s+(?:did|do|does|is|are|was|were|would|will|can|could|should|have|has|had|'s|'re)",
  'can you|could you|would you|will you|do you|did you',
  'does\\s+(?:it|that|this|the|your|a|an)',
  'have you',
  'has\\s+(?:it|that|this|the|your)',
  "are you|were you|is there|is it|is that|isn't|aren't|don't you|shall we|should we",
  'tell me|tell us|walk me|walk us|take me|take us|talk me|run me|describe|explain|give me|give us|give an example',
  'any\\s+(?:experience|thoughts|questions|idea)',
  'rate your|so your',
  'your\\s+(?:biggest|greatest|main|last|current|most)',
].join('|');
const BEGINS_LIKE_QUESTION = new RegExp(`^(?:(?:${FILLERS})[,\\s]+)*(?:${OPENERS})\\b`);

const PROMPTS = [
  "(?:i'd|i would) like to\\s+(?:know|hear|understand)",
  'i want to\\s+(?:know|hear|understand)',
  "i'm curious|im curious|we're curious|were curious",
  'curious\\s+(?:to|about|how|what|if)',
  '(?:can|could) you\\s+(?:tell|walk|talk|explain|describe|share|give)',
  'tell (?:me|us)\\s+(?:about|a bit|a little|more|how|why|what)',
  'walk (?:me|us) through',
  'a time when|an example of',
  'what would you|how would you|how do you|how did you|how have you',
  'why did you|why do you|why would you',
  "what do you think|what are your|what is your|what's your",
  'do you have\\s+(?:any|experience)',
  'have you\\s+(?:ever|worked|used|done|built)',
  'are you familiar|how familiar|how comfortable|where do you see|why should we|why do you want|what interests you',
  'biggest\\s+(?:challenge|weakness|strength|achievement)',
  'questions for (?:me|us)',
  'would you say',
].join('|');
const INTERVIEW_PROMPT = new RegExp(`\\b(?:${PROMPTS})\\b`);
const TAG_AT_END = /\b(?:right|correct|isn't it|isnt it|don't you think|dont you think)\??$/;

export function looksLikeQuestion(text: string): boolean {
  const t = text.toLowerCase().trim().replace(/\s+/g, ' ');
  if (t.length < 8) return false;
  if (t.endsWith('?')) return true;
  if (!isCompleteThought(t)) return false;
  if (t.includes('?')) return true;
  const sentences = t.split(/(?<=[.!])\s+/);
  const lastSentence = sentences[sentences.length - 1];
  const lastTwo = sentences.slice(-2).join(' ');
  return (
    BEGINS_LIKE_QUESTION.test(t) ||
    BEGINS_LIKE_QUESTION.test(lastSentence) ||
    INTERVIEW_PROMPT.test(lastTwo) ||
    TAG_AT_END.test(lastTwo)
  );
}
