// The bar's always-visible pill: bot, show/hide, chips, clock and call controls.
import { Pause, Square, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { formatDefaultShortcut } from '../shortcuts';
import { RoleBot } from '../ocellaBot/RoleBot';
import type { Meeting } from '../useMeeting';
import type { CopilotAgent } from './useCopilotAgent';
import type { Insert } from './useInsert';

const pad = (n: number) => String(n).padStart(2, '0');

function Clock({ since }: { since: number | null }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  const s = Math.max(0, Math.floor((now - (since ?? now)) / 1000));
  return <span className="bar-clock tabular-nums">{`${pad(Math.floor(s / 60))}:${pad(s % 60)}`}</span>;
}

interface PillProps {
  meeting: Meeting;
  busy: boolean;
  expanded: boolean;
  onToggle: () => void;
  insert: Insert;
  agent: CopilotAgent;
  onHide: () => void;
}

export function Pill({ meeting, busy, expanded, onToggle, insert, agent, onHide }: PillProps) {
  const { status, levels, starting } = meeting;
  const live = status.live;
  const level = Math.max(levels.mic, levels.system);
  const mood = live ? (busy ? 'thinking' : level > 0.15 ? 'listening' : 'idle') : 'still';
  const mode = status.mode || 'meeting';
  const startNew = () => void meeting.start(mode, true, mode !== 'practice');
  const navari = formatDefaultShortcut('navari');
  return (
    <div className="bar-pill" data-trovik-drag-region data-busy={busy || undefined}>
      <button
        type="button"
        className="bar-avatar"
        title={live ? 'Listening - click to show or hide' : 'Nolari Navari'}
        style={{ boxShadow: live ? `0 0 ${4 + level * 18}px #769fcd` : undefined }}
        onClick={onToggle}
      >
        <RoleBot kind="navari" size={28} mood={mood} />
      </button>
      <button type="button" className="bar-chip" onClick={onToggle}>
        {expanded ? 'Hide' : 'Show'}
      </button>
      {insert.busy && (
        <button type="button" className="bar-chip" title="Stop inserting" onClick={insert.cancel}>
          {insert.busy.mode === 'type' ? 'Typing' : 'Pasting'} {insert.busy.label}…
        </button>
      )}
      {agent.run?.running && (
        <span className="bar-chip" title={agent.run.task}>
          Agent working…
        </span>
      )}
      <span className="flex-1" data-trovik-drag-region />
      {live ? (
        <>
          <Clock since={status.started_at_ms} />
          <button type="button" className="bar-icon" title="Pause listening - the transcript stays, Resume continues it" aria-label="Pause listening" onClick={() => void meeting.stop()}>
            <Pause size={13} />
          </button>
          <button
            type="button"
            className="bar-icon"
            title={`Stop listening and close the bar (${navari} brings it back)`}
            aria-label="Stop and close"
            onClick={() => void meeting.stop().then(onHide)}
          >
            <Square size={12} />
          </button>
        </>
      ) : (
        <>
          {meeting.resumable ? (
            <>
              <button type="button" className="bar-chip bar-chip-brand" title="Continue this meeting: same transcript, same clock" disabled={starting} onClick={() => void meeting.resume()}>
                {starting ? 'Starting…' : 'Resume'}
              </button>
              <button type="button" className="bar-chip" title="Start over with an empty transcript" disabled={starting} onClick={startNew}>
                New
              </button>
            </>
          ) : (
            <button type="button" className="bar-chip bar-chip-brand" title="Listen to this call (your mic + the other side)" disabled={starting} onClick={startNew}>
              {starting ? 'Starting…' : 'Listen'}
            </button>
          )}
          <button type="button" className="bar-icon" title={`Close bar (${navari})`} aria-label="Close bar" onClick={onHide}>
            <X size={13} />
          </button>
        </>
      )}
      {(meeting.transcribing || busy) && <span className="bar-scan" />}
    </div>
  );
}
