// Before a call: modes, sources, context, the start button and recent calls.
import { CheckCircle2, AlertCircle } from 'lucide-react';
import { cx } from '../shortcuts';
import { RoleBot } from '../ocellaBot/RoleBot';
import { ThinkingOrb } from '../orb/ThinkingOrb';
import { ShortcutKeys, ToggleSwitch } from '../ui/controls';
import type { Meeting, MeetingMode } from '../useMeeting';
import { MODES } from './modes';
import { RecentCalls } from './RecentCalls';
import { relativeCallTime, savedCallMs } from './time';

interface StartScreenProps {
  meeting: Meeting;
  mode: MeetingMode;
  onMode: (mode: MeetingMode) => void;
  mic: boolean;
  onMic: (on: boolean) => void;
  system: boolean;
  onSystem: (on: boolean) => void;
  withContext: boolean;
  onOpenContext: () => void;
  onStart: () => void;
}

function SwitchRow({ label, hint, on, onChange }: { label: string; hint: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div role="button" tabIndex={0} className="flex cursor-pointer items-center gap-3 rounded-lg px-3 py-2 hover:bg-hover" onClick={() => onChange(!on)}>
      <div className="flex-1">
        <div className="text-sm">{label}</div>
        <div className="text-xs text-muted">{hint}</div>
      </div>
      <ToggleSwitch on={on} onChange={onChange} label={label} />
    </div>
  );
}

export function MeetingStartScreen(props: StartScreenProps) {
  const { meeting, mode, mic, system, withContext } = props;
  const practice = mode === 'practice';
  const interrupted = meeting.sessions.find((s) => !s.ended && s.lines > 0);
  const disabled = meeting.starting || (!mic && (practice || !system));
  return (
    <div className="meeting-start mx-auto flex h-full max-w-xl flex-col items-center gap-4 overflow-y-auto px-6 py-8">
      <RoleBot kind="navari" size={72} mood="idle" title="Nolari Navari" />
      <h2 className="text-xl font-semibold">Your second brain for calls</h2>
      <p className="text-center text-sm text-secondary">
        Live transcript of both sides, and answers that only use your real experience. Visible to you, never to the other side.
      </p>
      {interrupted && (
        <div className="meeting-interrupted flex w-full items-center gap-3 rounded-lg border border-default bg-warning-soft px-3 py-2 text-sm">
          <div className="flex-1">
            <div className="font-medium">Your last call was interrupted</div>
            <div className="text-xs text-secondary">
              {interrupted.title}
              {' · '}
              {relativeCallTime(savedCallMs(interrupted.updated_ms))}
              {' · saved up to the last moment'}
            </div>
          </div>
          <button type="button" className="btn-brand rounded-md px-3 py-1 text-xs" onClick={() => void meeting.openSession(interrupted.id)}>
            Restore
          </button>
        </div>
      )}
      <div className="grid w-full grid-cols-3 gap-2">
        {MODES.map((m) => (
          <button
            key={m.id}
            type="button"
            aria-pressed={m.id === mode}
            className={cx('rounded-lg border px-3 py-2 text-left', m.id === mode ? 'border-accent bg-accent-soft' : 'border-default hover:bg-hover')}
            onClick={() => props.onMode(m.id)}
          >
            <div className="text-sm font-medium">{m.label}</div>
            <div className="text-xs text-muted">{m.hint}</div>
          </button>
        ))}
      </div>
      <div className="w-full rounded-lg border border-default">
        <SwitchRow label="My microphone" hint="Your side of the conversation" on={mic} onChange={props.onMic} />
        {!practice && (
          <SwitchRow
            label="Computer audio"
            hint="The other participants (Zoom, Meet, Teams…) - use headphones for the cleanest transcript"
            on={system}
            onChange={props.onSystem}
          />
        )}
        <div role="button" tabIndex={0} className="flex cursor-pointer items-center gap-3 px-3 py-2 hover:bg-hover" onClick={props.onOpenContext}>
          {withContext ? <CheckCircle2 size={16} className="text-success" /> : <AlertCircle size={16} className="text-warning" />}
          <div className="flex-1">
            <div className={cx('text-sm', withContext ? 'text-success' : 'text-warning')}>{withContext ? 'Your context is set' : 'Add your context'}</div>
            <div className="text-xs text-muted">
              {withContext
                ? 'Background, projects and session notes. Click to edit.'
                : 'Paste your resume or projects so answers use your real experience.'}
            </div>
          </div>
        </div>
      </div>
      <button type="button" className="meeting-start-button btn-brand flex items-center gap-2 rounded-lg px-5 py-2 text-sm font-medium" disabled={disabled} onClick={props.onStart}>
        {meeting.starting ? (
          <>
            <ThinkingOrb state="connecting" label="Starting" size={16} />
            Starting…
          </>
        ) : practice ? (
          'Start practice'
        ) : (
          'Start listening'
        )}
      </button>
      <p className="text-center text-xs text-muted">Audio is never recorded. Your transcript and answers are saved on this PC so you can come back to them.</p>
      <p className="text-center text-xs text-muted">
        Mid-call, press <ShortcutKeys combo="suggest" /> from any app for a suggested reply.
      </p>
      <RecentCalls meeting={meeting} />
    </div>
  );
}
