// The copilot side of the meeting view: actions, switches, answers, composer.
import { SendHorizontal } from 'lucide-react';
import { useEffect, useState } from 'react';
import { copilotHide, copilotShow, cx, formatDefaultShortcut } from '../shortcuts';
import { ShortcutKeys, ToggleSwitch } from '../ui/controls';
import { isCopilotBarEnabled, setCopilotBarEnabled, type Meeting, type MeetingMode } from '../useMeeting';
import { useDraft } from '../shell/drafts';
import { AnswerCardView } from './AnswerCardView';
import { composerTargets, MAIN_ACTIONS, MORE_ACTIONS, PRACTICE_ACTIONS, type ComposerTarget } from './modes';

const PLACEHOLDERS: Record<ComposerTarget, string> = {
  ask: 'Ask anything about this conversation…',
  note: 'Add a private note to the transcript…',
  them: 'Type what was said, if the audio missed it…',
  me: 'Type what was said, if the audio missed it…',
};

function SwitchLabel({ label, title, on, onChange, children }: { label: string; title: string; on: boolean; onChange: (on: boolean) => void; children?: React.ReactNode }) {
  return (
    <span className="inline-flex items-center gap-1.5 text-xs text-secondary" title={title}>
      <ToggleSwitch on={on} onChange={onChange} label={label} />
      {label}
      {children}
    </span>
  );
}

function Composer({ meeting, practice }: { meeting: Meeting; practice: boolean }) {
  const defaultTarget: ComposerTarget = practice ? 'me' : 'ask';
  const [target, setTarget] = useState<ComposerTarget>(defaultTarget);
  const [text, setText] = useDraft('meeting-composer', '');
  useEffect(() => setTarget(defaultTarget), [defaultTarget]);
  const send = () => {
    const t = text.trim();
    if (!t) return;
    setText('');
    if (target === 'ask') void meeting.assist('ask', t);
    // A line that failed to go in comes back, unless the user has typed anew.
    else void meeting.addEntry(target, t).then((added) => added || setText((now) => (now === '' ? t : now)));
  };
  return (
    <div className="meeting-composer border-t border-default p-2">
      <div className="mb-1 flex gap-1">
        {composerTargets(practice).map((t) => (
          <button
            key={t.id}
            type="button"
            aria-pressed={t.id === target}
            className={cx('rounded-md px-2 py-0.5 text-xs', t.id === target ? 'bg-accent-soft text-accent' : 'text-muted hover:bg-hover')}
            onClick={() => setTarget(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="flex items-end gap-2">
        <textarea
          rows={1}
          className="max-h-[112px] min-h-8 flex-1 resize-none rounded-md border border-default bg-tertiary px-2 py-1.5 text-sm"
          placeholder={PLACEHOLDERS[target]}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button type="button" title="Send (Enter)" aria-label="Send (Enter)" className="btn-brand grid h-8 w-8 place-items-center rounded-full" disabled={!text.trim()} onClick={send}>
          <SendHorizontal size={14} />
        </button>
      </div>
    </div>
  );
}

interface CopilotPanelProps {
  meeting: Meeting;
  mode: MeetingMode;
  withContext: boolean;
  onOpenContext: () => void;
}

export function CopilotPanel({ meeting, mode, withContext, onOpenContext }: CopilotPanelProps) {
  const practice = mode === 'practice';
  const [more, setMore] = useState(false);
  const [barOn, setBarOn] = useState(isCopilotBarEnabled);
  const live = meeting.status.live;
  const actions = practice ? PRACTICE_ACTIONS : more ? [...MAIN_ACTIONS, ...MORE_ACTIONS] : MAIN_ACTIONS;
  return (
    <section className="copilot-panel flex h-full flex-col">
      <div className="flex flex-wrap items-center gap-1.5 border-b border-default px-3 py-2">
        {actions.map((a, i) => (
          <button
            key={a.action}
            type="button"
            className={cx('rounded-md px-2.5 py-1 text-xs font-medium', i === 0 ? 'btn-brand' : 'border border-default hover:bg-hover')}
            onClick={() => void meeting.assist(a.action)}
          >
            {a.label}
          </button>
        ))}
        {!practice && (
          <button type="button" className="rounded-md px-2 py-1 text-xs text-muted hover:bg-hover" onClick={() => setMore((m) => !m)}>
            {more ? 'Less' : 'More'}
          </button>
        )}
      </div>
      {!practice && !live && meeting.transcript.length > 0 && (
        <button type="button" className="mx-3 mt-2 rounded-md border border-default py-1.5 text-sm hover:bg-hover" onClick={() => void meeting.assist('notes')}>
          Write the meeting notes
        </button>
      )}
      <div className="flex flex-wrap gap-x-4 gap-y-1.5 px-3 py-2">
        {!practice && (
          <SwitchLabel
            label="Answer questions automatically"
            title="Suggest a reply automatically whenever the other side asks a question"
            on={meeting.autoAnswer}
            onChange={meeting.setAutoAnswer}
          >
            {meeting.autoAnswer && barOn && <span className="text-muted">(shown in the bar)</span>}
          </SwitchLabel>
        )}
        <SwitchLabel label="Look at my screen" title="Attach a screenshot (shared slides, a coding question…) to each request" on={meeting.includeScreen} onChange={meeting.setIncludeScreen} />
        <SwitchLabel
          label="Use my background"
          title="Ground answers in My context (about me, projects, this session, research brief)"
          on={meeting.useContext}
          onChange={(on) => void meeting.setUseContext(on).catch(() => {})}
        />
        {!practice && (
          <SwitchLabel
            label="In-call bar"
            title={`Float the Navari bar over your call - invisible to screen share (${formatDefaultShortcut('navari')})`}
            on={barOn}
            onChange={(on) => {
              setCopilotBarEnabled(on);
              setBarOn(on);
              // Off means no bar over the call, also one shown already.
              if (!on) void copilotHide().catch(() => {});
            }}
          >
            {live && barOn && (
              <button type="button" className="text-accent hover:underline" onClick={() => void copilotShow().catch(() => {})}>
                Show bar
              </button>
            )}
          </SwitchLabel>
        )}
      </div>
      <div className="answer-list flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-3 pb-3">
        {meeting.cards.length === 0 ? (
          <div className="rounded-xl border border-dashed border-default p-4 text-sm text-muted">
            {practice ? (
              'The coach asks role-specific questions and scores your answers using only your real experience.'
            ) : (
              <>
                When they ask you something, press “What should I say?” (or <ShortcutKeys combo="suggest" /> from any app). You get a direct answer you can say
                right away.
              </>
            )}
            {!withContext && (
              <button type="button" className="mt-2 block text-accent hover:underline" onClick={onOpenContext}>
                Add your background so answers use your real experience →
              </button>
            )}
          </div>
        ) : (
          meeting.cards.map((card, i) => <AnswerCardView key={card.id} card={card} latest={i === 0} assist={meeting.assist} saveNotes={meeting.saveNotes} />)
        )}
      </div>
      <Composer meeting={meeting} practice={practice} />
    </section>
  );
}
