// The live transcript: merged turns, words still being spoken, level meters.
import { memo, useLayoutEffect, useMemo, useRef } from 'react';
import { cx } from '../shortcuts';
import { RoleBot } from '../ocellaBot/RoleBot';
import { ThinkingOrb } from '../orb/ThinkingOrb';
import { ConfirmDelete } from './ConfirmDelete';
import { extendMerged, looksLikeQuestion, type Meeting, type MeetingMode, type MergedTranscript, type TranscriptEntry, type TranscriptSegment } from '../useMeeting';
import { SPEAKER_LABELS } from './modes';
import { hoursMinutes } from './time';

const WEIGHTS = [0.35, 0.65, 1, 0.65, 0.35];
const FOLLOW_WITHIN_PX = 40;

export function LevelMeter({ label, level, active }: { label: string; level: number; active: boolean }) {
  return (
    <span className={cx('level-meter inline-flex items-center gap-1 text-[11px] text-muted', !active && 'line-through')} title={active ? label : `${label} (off)`}>
      <span className="inline-flex h-[14px] items-end gap-[2px]">
        {WEIGHTS.map((w, i) => (
          <span
            key={i}
            className={cx('w-[3px] rounded-sm transition-[height] duration-200', level > 0.12 ? 'bg-accent' : 'bg-[var(--mx-border-strong)]')}
            style={{ height: Math.max(3, Math.min(14, 3 + level * w * 14)) }}
          />
        ))}
      </span>
      {label}
    </span>
  );
}

// Preserved white space lays text out several times slower, and spoken
// lines rarely need it: only text with line breaks, tabs or runs of spaces gets it.
const keepsSpacing = (text: string) => /[^\S ]| {2}|^ | $/.test(text);

export const Segment = memo(function Segment({ segment, practice, onAnswer }: { segment: TranscriptSegment; practice: boolean; onAnswer: (text: string) => void }) {
  if (segment.speaker === 'note')
    return <div className="segment segment-note mx-auto rounded-full border border-dashed border-default px-3 py-1 text-xs italic text-secondary">{segment.text}</div>;
  const mine = segment.speaker === 'me';
  const question = segment.speaker === 'them' && looksLikeQuestion(segment.text);
  return (
    <div className={cx('segment flex flex-col', mine ? 'items-end' : 'items-start')} data-speaker={segment.speaker}>
      <div
        className={cx(
          'max-w-[85%] rounded-xl px-3 py-2 text-sm',
          mine ? 'bg-accent text-white' : 'bg-tertiary',
          question && 'ring-2 ring-accent',
        )}
      >
        <div className="segment-head mb-0.5 flex items-center gap-2 text-[11px] opacity-80">
          <span>
            {SPEAKER_LABELS[segment.speaker] ?? segment.speaker} · {hoursMinutes(segment.at_ms)}
          </span>
          {question && <span className="question-badge rounded bg-accent-soft px-1 text-accent">Question</span>}
        </div>
        <div className={cx('segment-text', keepsSpacing(segment.text) && 'whitespace-pre-wrap')}>{segment.text}</div>
        {question && !practice && (
          <button type="button" className="mt-1 text-xs font-medium text-accent hover:underline" onClick={() => onAnswer(segment.text)}>
            Answer this
          </button>
        )}
      </div>
    </div>
  );
},
// A fresh merge (a restored or cleared call) makes new segment objects: compare what is drawn.
(a, b) =>
  a.practice === b.practice &&
  a.onAnswer === b.onAnswer &&
  a.segment.id === b.segment.id &&
  a.segment.text === b.segment.text &&
  a.segment.at_ms === b.segment.at_ms &&
  a.segment.speaker === b.segment.speaker,
);

function Partial({ speaker, text }: { speaker: 'me' | 'them'; text: string }) {
  return (
    <div className={cx('partial flex', speaker === 'me' ? 'justify-end' : 'justify-start')} data-speaker={speaker}>
      <div className="max-w-[85%] rounded-xl bg-tertiary px-3 py-2 text-sm text-muted">
        <div className="mb-0.5 flex items-center gap-1 text-[11px]">
          <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-accent" />
          {speaker === 'them' ? 'Them' : 'You'}
        </div>
        <span className="partial-text">{text}</span>
      </div>
    </div>
  );
}

// The turns drawn so far are kept, so a new line costs one turn, not the call.
function useMergedTranscript(entries: readonly TranscriptEntry[]): TranscriptSegment[] {
  const merged = useRef<MergedTranscript | null>(null);
  return useMemo(() => {
    merged.current = extendMerged(merged.current, entries);
    return merged.current.segments;
  }, [entries]);
}

export function TranscriptPanel({ meeting, mode }: { meeting: Meeting; mode: MeetingMode }) {
  const { status, partials, transcribing, levels } = meeting;
  const practice = mode === 'practice';
  const segments = useMergedTranscript(meeting.transcript);
  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const assist = meeting.assist;
  const onAnswer = useMemo(() => (text: string) => void assist('suggest', text), [assist]);

  useLayoutEffect(() => {
    const el = list.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [segments, partials, transcribing]);

  const empty = segments.length === 0 && !transcribing && !partials.me && !partials.them;
  const loud = levels.mic > 0.15 || levels.system > 0.15;
  // The split sizes the panel. Contained, each meter change (eight a second)
  // lays out and repaints the panel, not the whole window.
  return (
    <section className="transcript-panel flex h-full flex-col [contain:strict]">
      <div className="flex items-center gap-3 border-b border-default px-3 py-2">
        <span className="text-xs font-semibold uppercase tracking-wide text-muted">Transcript</span>
        {status.live && <LevelMeter label="Your mic" level={levels.mic} active={status.mic} />}
        {status.live && !practice && <LevelMeter label="Computer audio" level={levels.system} active={status.system} />}
        <span className="flex-1" />
        {meeting.transcript.length > 0 && !status.live && (
          <ConfirmDelete title="Clear session" onDelete={() => void meeting.clear()} />
        )}
      </div>
      <div
        ref={list}
        className="transcript-list flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-3 py-3"
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_WITHIN_PX;
        }}
      >
        {empty ? (
          <div className="m-auto flex flex-col items-center gap-2 text-sm text-muted">
            {status.live && <RoleBot kind="navari" size={56} mood={loud ? 'listening' : 'idle'} title="Listening" />}
            <span>
              {!status.live
                ? 'No transcript yet.'
                : practice
                  ? 'Press “Next question”, then answer out loud.'
                  : status.streaming
                    ? 'Listening… words appear as they are spoken.'
                    : 'Listening… lines appear a few seconds after each pause.'}
            </span>
          </div>
        ) : (
          segments.map((s) => <Segment key={s.id} segment={s} practice={practice} onAnswer={onAnswer} />)
        )}
        {partials.them && <Partial speaker="them" text={partials.them} />}
        {partials.me && <Partial speaker="me" text={partials.me} />}
        {transcribing && (
          <div className="flex items-center gap-2 text-xs text-muted">
            <ThinkingOrb state="composing" label="Transcribing" size={16} />
            Transcribing…
          </div>
        )}
      </div>
    </section>
  );
}
