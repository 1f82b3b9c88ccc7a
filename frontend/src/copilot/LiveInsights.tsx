// Topic, key points and what to say next, from the live insights.
import { ChevronDown } from 'lucide-react';
import { cx } from '../shortcuts';
import { MessageMarkdown } from '../ui/markdown/MessageMarkdown';
import type { Partials, TranscriptEntry } from '../useMeeting';
import { parseInsight } from './insights';
import type { Insight } from './useLiveInsights';

interface LiveInsightsProps {
  live: boolean;
  on: boolean;
  insight: Insight | null;
  points: string[];
  busy: boolean;
  open: boolean;
  onOpen: (open: boolean) => void;
  partials: Partials;
  transcript: readonly TranscriptEntry[];
}

function caption({ partials, transcript, live, insight }: LiveInsightsProps) {
  if (partials.them) return `Them: ${partials.them}…`;
  if (partials.me) return `You: ${partials.me}…`;
  const lastSpoken = [...transcript].reverse().find((e) => e.speaker === 'them' || e.speaker === 'me');
  if (lastSpoken) return `${lastSpoken.speaker === 'them' ? 'Them' : 'You'}: ${lastSpoken.text}`;
  if (live && !insight) return '• • • Listening. Waiting for someone to speak…';
  return null;
}

export function LiveInsights(props: LiveInsightsProps) {
  const { live, on, insight, points, busy, open, onOpen } = props;
  if (!live && !insight) return null;
  const parsed = insight ? parseInsight(insight.text) : { topic: '', next: '', points: [] };
  const foldable = parsed.topic !== '' || parsed.next !== '' || points.length > 0;
  const line = caption(props);
  return (
    <section className="live-insights bar-surface rounded-2xl px-3 py-2 text-xs">
      <button type="button" className="flex w-full items-center gap-2 text-left" disabled={!foldable} onClick={() => onOpen(!open)}>
        <span className={cx('h-1.5 w-1.5 rounded-full bg-[#769fcd]', live && 'animate-pulse')} />
        <span className="font-semibold">{live ? 'Live' : 'Last call'}</span>
        <span className="flex-1 truncate">{parsed.topic}</span>
        {busy && <span className="text-muted">updating</span>}
        <span className="text-muted">
          {points.length} {points.length === 1 ? 'point' : 'points'}
        </span>
        <ChevronDown size={12} className={cx(open && 'rotate-180')} />
      </button>
      {parsed.topic || parsed.next ? (
        parsed.next && (
          <p className="mt-1">
            <span className="font-semibold">Next</span> {parsed.next}
          </p>
        )
      ) : (
        on && insight && (
          <div className="mt-1 line-clamp-3">
            <MessageMarkdown content={insight.text} />
          </div>
        )
      )}
      {open && (
        <ul className="mt-1 list-disc pl-4">
          {[...points].reverse().map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      )}
      {line && <p className="insight-caption mt-1 truncate text-muted">{line}</p>}
    </section>
  );
}
