// The automatic answer: 900 ms after the other side's latest turn looks like
// a new question, unless they are still talking or an answer is on its way.
import { useEffect, useRef } from 'react';
import { isNewQuestion, lastTheirLine, looksLikeQuestion } from './transcript';
import type { AnswerCard, AnsweredLine, MeetingStatus, TranscriptEntry, TranscriptSegment } from './types';

export const AUTO_ANSWER_DELAY_MS = 900;

export interface AutoAnswerInput {
  on: boolean;
  status: MeetingStatus;
  transcript: readonly TranscriptEntry[];
  theirPartial: string;
  cards: readonly AnswerCard[];
  assist: (action: string, question?: string | null) => unknown;
}

export function recordAnswered(last: AnsweredLine | null, segment: TranscriptSegment): AnsweredLine {
  return { id: segment.id, length: segment.text.length, count: last?.id === segment.id ? last.count + 1 : 1 };
}

// Returns the ref holding the line last answered, which the bar's answer chip shares.
export function useAutoAnswer({ on, status, transcript, theirPartial, cards, assist }: AutoAnswerInput) {
  const answered = useRef<AnsweredLine | null>(null);
  const latest = useRef({ cards, theirPartial, assist });
  latest.current = { cards, theirPartial, assist };
  const live = status.live;
  const mode = status.mode;

  useEffect(() => {
    if (!on || !live || mode === 'practice') return;
    const line = lastTheirLine(transcript);
    if (!line || !looksLikeQuestion(line.text) || !isNewQuestion(line, answered.current)) return;
    const timer = setTimeout(() => {
      const now = latest.current;
      if (now.cards.some((c) => c.pending) || now.theirPartial) return;
      answered.current = recordAnswered(answered.current, line);
      void now.assist('suggest');
    }, AUTO_ANSWER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [on, live, mode, transcript, theirPartial]);

  return answered;
}
