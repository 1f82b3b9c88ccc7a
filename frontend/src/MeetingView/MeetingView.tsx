// The meeting copilot page of the main window: start screen, live transcript
// beside the copilot's answers, and the context drawer.
import { ArrowLeft, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { cx } from '../shortcuts';
import { RoleBot } from '../ocellaBot/RoleBot';
import { IconButton } from '../ui/controls';
import type { Meeting, MeetingMode } from '../useMeeting';
import { ContextDrawer } from './ContextDrawer';
import { CopilotPanel } from './CopilotPanel';
import { hasContext } from './modes';
import { MeetingStartScreen } from './StartScreen';
import { clockText } from './time';
import { TranscriptPanel } from './TranscriptPanel';

export interface MeetingViewProps {
  meeting: Meeting;
  onClose: () => void;
}

const LOUD = 0.15;
// Pause takes the place of New session and Resume under the pointer: it
// answers only after this long, so the second press of a double click on
// either does not undo the start.
const SWAP_GUARD_MS = 500;

// True once `on` has held for `ms`.
function useHeldFor(on: boolean, ms: number): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    setHeld(false);
    if (!on) return;
    const t = setTimeout(() => setHeld(true), ms);
    return () => clearTimeout(t);
  }, [on, ms]);
  return on && held;
}

function LiveClock({ since }: { since: number | null }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  return (
    <span className="meeting-clock rounded-full bg-red-500/15 px-2 py-0.5 text-[11px] font-semibold text-red-500">
      Live · {clockText(since ? now - since : 0)}
    </span>
  );
}

export function MeetingView({ meeting, onClose }: MeetingViewProps) {
  const { status, levels } = meeting;
  const live = status.live;
  const [chosenMode, setChosenMode] = useState<MeetingMode>((live && status.mode) || 'meeting');
  const [mic, setMic] = useState(true);
  const [system, setSystem] = useState(true);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const mode: MeetingMode = live && status.mode ? status.mode : chosenMode;
  const chooseMode = (m: MeetingMode) => {
    setChosenMode(m);
    setSystem(m !== 'practice');
  };
  const startNew = () => void meeting.start(chosenMode, mic, chosenMode === 'practice' ? false : system);
  const withContext = hasContext(meeting.profile);
  const content = live || meeting.transcript.length > 0 || meeting.cards.length > 0;
  const loud = levels.mic > LOUD || levels.system > LOUD;
  const banner = meeting.error ?? status.warning;
  const pauseReady = useHeldFor(live, SWAP_GUARD_MS);

  return (
    <div className="meeting-view relative flex h-full flex-col bg-primary text-primary">
      <header className="flex items-center gap-2 border-b border-default px-3 py-2">
        <RoleBot kind="navari" size={26} mood={live ? (loud ? 'listening' : 'idle') : 'still'} title="Nolari Navari" />
        <span className="text-sm font-semibold">Nolari Navari</span>
        {live && <LiveClock since={status.started_at_ms} />}
        <span className="flex-1" />
        <button
          type="button"
          title="What Nolari Navari knows about you"
          className={cx('rounded-md px-2 py-1 text-xs hover:bg-hover', withContext ? 'text-secondary' : 'text-warning')}
          onClick={() => setDrawerOpen(true)}
        >
          {withContext ? 'My context' : 'Add my context'}
        </button>
        {content && !live && (
          <>
            {meeting.resumable && (
              <button
                type="button"
                className="border border-default hover:bg-hover rounded-md px-2 py-1 text-xs"
                title="Continue this meeting: same transcript, same clock"
                disabled={meeting.starting}
                onClick={() => void meeting.resume()}
              >
                Resume
              </button>
            )}
            <button
              type="button"
              className={cx('rounded-md px-2 py-1 text-xs', meeting.resumable ? 'border border-default hover:bg-hover' : 'btn-brand')}
              title={meeting.resumable ? 'Start over with an empty transcript' : 'Start listening'}
              disabled={meeting.starting}
              onClick={startNew}
            >
              New session
            </button>
          </>
        )}
        {live && (
          <button
            type="button"
            className="border border-default hover:bg-hover rounded-md px-2 py-1 text-xs"
            title="Pause listening. The transcript stays; Resume picks up where you left off"
            disabled={!pauseReady}
            onClick={() => void meeting.stop()}
          >
            Pause
          </button>
        )}
        <IconButton title="Back to chat" onClick={onClose}>
          <ArrowLeft size={15} />
        </IconButton>
      </header>
      {banner && (
        <div role="alert" className="meeting-banner flex items-center gap-2 bg-warning-soft px-3 py-1.5 text-xs text-warning">
          <span className="flex-1">{banner}</span>
          {meeting.error && (
            <IconButton size="sm" title="Dismiss" onClick={() => meeting.setError(null)}>
              <X size={13} />
            </IconButton>
          )}
        </div>
      )}
      <div className="min-h-0 flex-1">
        {content ? (
          <Group orientation="horizontal" id="meeting-split" className="h-full">
            <Panel id="meeting-transcript" defaultSize="46%" minSize="28%">
              <TranscriptPanel meeting={meeting} mode={mode} />
            </Panel>
            <Separator className="resize-handle w-px" />
            <Panel id="meeting-copilot" minSize="34%">
              <CopilotPanel meeting={meeting} mode={mode} withContext={withContext} onOpenContext={() => setDrawerOpen(true)} />
            </Panel>
          </Group>
        ) : (
          <MeetingStartScreen
            meeting={meeting}
            mode={chosenMode}
            onMode={chooseMode}
            mic={mic}
            onMic={setMic}
            system={system}
            onSystem={setSystem}
            withContext={withContext}
            onOpenContext={() => setDrawerOpen(true)}
            onStart={startNew}
          />
        )}
      </div>
      {drawerOpen && <ContextDrawer meeting={meeting} onClose={() => setDrawerOpen(false)} />}
    </div>
  );
}

export default MeetingView;
