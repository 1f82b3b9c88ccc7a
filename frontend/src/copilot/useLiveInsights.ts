// Live insights: asked after enough new speech, at most every 20 s, never two at once.
import { useEffect, useRef, useState } from 'react';
import { meetingAssist } from '../shortcuts';
import type { MeetingStatus, TranscriptEntry } from '../useMeeting';
import { mergePoints, parseInsight } from './insights';

export const INSIGHT_CHARS = 220;
export const INSIGHT_EVERY_MS = 20000;

export interface Insight {
  text: string;
  at: number;
}

const spokenChars = (entries: readonly TranscriptEntry[]) =>
  entries.reduce((n, e) => (e.speaker === 'them' || e.speaker === 'me' ? n + e.text.length : n), 0);

export function useLiveInsights(on: boolean, status: MeetingStatus, transcript: readonly TranscriptEntry[]) {
  const [insight, setInsight] = useState<Insight | null>(null);
  const [points, setPoints] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const last = useRef({ chars: 0, at: 0 });
  const count = spokenChars(transcript);
  const active = on && status.live && status.mode !== 'practice';

  useEffect(() => {
    if (!status.live) last.current = { chars: 0, at: 0 };
    else if (transcript.length === 0) {
      setInsight(null);
      setPoints([]);
    }
  }, [status.live, transcript.length]);

  useEffect(() => {
    if (!active || busy || count - last.current.chars < INSIGHT_CHARS) return;
    const wait = Math.max(0, last.current.at + INSIGHT_EVERY_MS - Date.now());
    const timer = setTimeout(async () => {
      setBusy(true);
      last.current = { chars: count, at: Date.now() };
      try {
        const result = await meetingAssist('insights', null, false, null);
        const text = result?.text ?? '';
        setInsight({ text, at: Date.now() });
        setPoints((list) => mergePoints(list, parseInsight(text).points));
      } catch {
        // The next qualifying change tries again.
      } finally {
        setBusy(false);
      }
    }, wait);
    return () => clearTimeout(timer);
  }, [active, busy, count]);

  return { insight, points, busy };
}
