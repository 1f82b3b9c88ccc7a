// The copilot bar window: a pill over the call that unfolds into answers,
// live insights, the agent run and cue cards.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  copilotFocus,
  copilotHide,
  emitTo,
  formatDefaultShortcut,
  glassSet,
  onCopilotAssist,
  onCopilotContext,
  onStealthChanged,
  readOnOff,
  showMainWindow,
  stealthGet,
  stealthSet,
  useSubscription,
  writeOnOff,
} from '../shortcuts';
import { autoAnswerKey, isNewQuestion, pendingQuestion, recordAnswered, useAutoAnswer, useMeeting, type AnswerCard } from '../useMeeting';
import { AgentRunPanel } from './AgentRunPanel';
import { BarMenu } from './BarMenu';
import { CardPane } from './CardPane';
import { CueCards } from './CueCards';
import { InputArea, type BrowserPage } from './InputArea';
import { LiveInsights } from './LiveInsights';
import { LOOK_KEYS, readLook, writeLook, type BarLook } from './look';
import { Pill } from './Pill';
import { withPageContext } from './phases';
import { useBarSize } from './useBarSize';
import { useCopilotAgent } from './useCopilotAgent';
import { useInsert } from './useInsert';
import { useBarEnabled } from './useBarEnabled';
import { useLiveInsights } from './useLiveInsights';

const EXPANDED_KEY = 'trovik-copilot-expanded';
const INSIGHTS_KEY = 'trovik-copilot-insights';
const INSIGHT_OPEN_KEY = 'trovik-copilot-insight-open';
const PAGE_QUESTION = 'What should I know about this page? Keep it short.';

const TOOLBAR = [
  { action: 'assist', text: 'Assist', title: 'Assist' },
  { action: 'suggest', text: 'What to say', title: 'What should I say?' },
  { action: 'screen', text: 'Solve screen', title: 'Solve what is on screen' },
  { action: 'followups', text: 'Follow-ups', title: 'Follow-ups' },
  { action: 'summary', text: 'Recap', title: 'Recap' },
];

function usePersistedFlag(key: string, defaultOn: boolean) {
  const [on, setOn] = useState(() => readOnOff(key, defaultOn));
  const set = useCallback(
    (next: boolean) => {
      writeOnOff(key, next);
      setOn(next);
    },
    [key],
  );
  return [on, set, setOn] as const;
}

export function CopilotBar() {
  const meeting = useMeeting({ autoAnswerHere: false });
  const agent = useCopilotAgent();
  const insert = useInsert();
  const [expanded, setExpanded] = usePersistedFlag(EXPANDED_KEY, true);
  const [insightsOn, setInsightsOn] = usePersistedFlag(INSIGHTS_KEY, true);
  const [insightOpen, setInsightOpen] = usePersistedFlag(INSIGHT_OPEN_KEY, false);
  const [autoAnswer, setAutoAnswer, applyAutoAnswer] = usePersistedFlag(autoAnswerKey, false);
  const [index, setIndex] = useState(0);
  const [text, setText] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const [stealth, setStealth] = useState(true);
  const [doMode, setDoMode] = useState(false);
  const [view, setView] = useState<'answers' | 'cues'>('answers');
  const [look, setLookState] = useState<BarLook>(readLook);
  const [page, setPage] = useState<BrowserPage | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const maxPanel = useBarSize(root, menu, menuOpen, page !== null);
  const { status, cards, transcript, partials } = meeting;
  const live = status.live;
  const barOn = useBarEnabled(live);
  const insights = useLiveInsights(insightsOn && barOn, status, transcript);
  const newestPending = cards[0]?.pending === true;
  const busy = cards.some((c) => c.pending) || insights.busy;

  const answered = useAutoAnswer({
    on: barOn && autoAnswer && live && status.mode !== 'practice',
    status,
    transcript,
    theirPartial: partials.them,
    cards,
    assist: meeting.assist,
  });

  useEffect(() => {
    void glassSet(false, []).catch(() => {});
    stealthGet().then(
      (on) => setStealth(on === true),
      () => {},
    );
  }, []);

  const assist = meeting.assist;
  const ask = useCallback(
    (action: string, question: string | null = null) => {
      setExpanded(true);
      setView('answers');
      setIndex(0);
      void assist(action, question);
    },
    [assist, setExpanded],
  );

  useSubscription<string>(onCopilotAssist, (action) => ask(typeof action === 'string' && action ? action : 'suggest'));
  useSubscription<BrowserPage>(onCopilotContext, (p) => {
    if (!p || typeof p.text !== 'string' || !p.text) return;
    setPage({ url: String(p.url ?? ''), title: String(p.title ?? ''), text: p.text, selection: String(p.selection ?? '') });
    setExpanded(true);
    setView('answers');
    setDoMode(false);
    void copilotFocus().catch(() => {});
    setTimeout(() => field.current?.focus(), 80);
  });
  useSubscription<boolean>(onStealthChanged, (on) => setStealth(on === true));

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key !== null && LOOK_KEYS.includes(e.key)) setLookState(readLook());
      if (e.key === autoAnswerKey) applyAutoAnswer(readOnOff(autoAnswerKey, false));
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setExpanded(false);
    };
    window.addEventListener('storage', onStorage);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('storage', onStorage);
      window.removeEventListener('keydown', onKey);
    };
  }, [applyAutoAnswer, setExpanded]);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node) && !(e.target as Element).closest?.('.bar-menu-button')) setMenuOpen(false);
    };
    window.addEventListener('mousedown', onDown);
    return () => window.removeEventListener('mousedown', onDown);
  }, [menuOpen]);

  const setLook = (next: BarLook) => {
    writeLook(next);
    setLookState(readLook());
  };

  const retry = (card: AnswerCard) => ask(card.action, card.action === 'ask' ? card.label : null);

  const send = () => {
    const question = text.trim();
    if (doMode) {
      setText('');
      void agent.start(page ? withPageContext(question, page) : question);
      return;
    }
    if (!question && !page) return ask('assist');
    setText('');
    ask('ask', page ? withPageContext(question || PAGE_QUESTION, page) : question);
  };

  const chipQuestion = live && !partials.them && !cards.some((c) => c.pending) ? pendingQuestion(transcript) : null;
  const chip = chipQuestion && isNewQuestion(chipQuestion, answered.current) ? chipQuestion : null;

  const openMain = () => {
    void showMainWindow()
      .catch(() => {})
      .then(() => emitTo('main', 'open-meeting-view'))
      .catch(() => {});
    setMenuOpen(false);
  };

  const nothing = cards.length === 0 && !insights.insight && !agent.run;
  const low = look.opacity < 0.7;
  const statusLine = insert.error ?? meeting.error ?? status.warning;
  return (
    <div
      ref={root}
      className="copilot-root"
      data-shine={look.shine ? 'on' : 'off'}
      data-halo={look.halo && low ? 'on' : 'off'}
      style={{ '--bar-opacity': look.opacity, '--pill-opacity': Math.max(0.6, look.opacity), minHeight: menuOpen ? 350 : undefined } as React.CSSProperties}
    >
      <Pill meeting={meeting} busy={busy} expanded={expanded} onToggle={() => setExpanded(!expanded)} insert={insert} agent={agent} onHide={() => void copilotHide().catch(() => {})} />
      {expanded && (
        <div className="bar-panel" onMouseDown={() => void copilotFocus().catch(() => {})}>
          {statusLine && (
            <p className="bar-status text-xs text-[#f2b766]" onClick={insert.clearError}>
              {statusLine}
            </p>
          )}
          {view === 'cues' ? (
            <CueCards onInsert={insert.insert} />
          ) : (
            <>
              <AgentRunPanel agent={agent} onInsert={insert.insert} />
              <LiveInsights live={live} on={insightsOn} {...insights} open={insightOpen} onOpen={setInsightOpen} partials={partials} transcript={transcript} />
              {chip && (
                <button
                  type="button"
                  className="bar-answer-chip bar-chip bar-chip-brand"
                  title={chip.text}
                  onClick={() => {
                    answered.current = recordAnswered(null, chip);
                    ask('suggest');
                  }}
                >
                  Answer “{chip.text}”
                </button>
              )}
              <div className="bar-scroll overflow-y-auto" style={{ maxHeight: maxPanel }}>
                {cards.length > 0 ? (
                  <CardPane cards={cards} index={index} onIndex={setIndex} onRetry={retry} onInsert={insert.insert} />
                ) : (
                  nothing && (
                    <p className="bar-empty px-2 text-sm text-muted">
                      {live
                        ? `I'm listening. ${formatDefaultShortcut('suggest')} when you're put on the spot, ${formatDefaultShortcut('capture')} to solve what's on screen, ${formatDefaultShortcut('move')} to move me.`
                        : 'Press Listen when the call starts. I hear both sides, can read your screen, and stay out of your screen share.'}
                    </p>
                  )
                )}
              </div>
              <div className="bar-toolbar flex flex-wrap gap-1">
                {TOOLBAR.map((b) => (
                  <button key={b.action} type="button" className="bar-chip" title={b.title} disabled={newestPending} onClick={() => ask(b.action)}>
                    {b.text}
                  </button>
                ))}
                <button
                  type="button"
                  className="bar-chip"
                  title="The agent looks at your screen and project, finds the bug and fixes it - quietly, in the background"
                  disabled={agent.run?.running === true}
                  onClick={() => void agent.start('')}
                >
                  Fix it
                </button>
              </div>
            </>
          )}
          {menuOpen && (
            <BarMenu
              ref={menu}
              stealth={stealth}
              onStealth={() =>
                stealthSet(!stealth).then(
                  (on) => setStealth(on === true),
                  () => {},
                )
              }
              useContext={meeting.useContext}
              onUseContext={() => void meeting.setUseContext(!meeting.useContext).catch(() => {})}
              autoAnswer={autoAnswer}
              onAutoAnswer={() => setAutoAnswer(!autoAnswer)}
              insights={insightsOn}
              onInsights={() => setInsightsOn(!insightsOn)}
              look={look}
              onLook={setLook}
              onOpenMain={openMain}
            />
          )}
          <InputArea
            ref={field}
            text={text}
            onText={setText}
            page={page}
            onDetach={() => setPage(null)}
            doMode={doMode}
            onDoMode={setDoMode}
            smart={meeting.includeScreen}
            onSmart={meeting.setIncludeScreen}
            cues={view === 'cues'}
            onCues={() => {
              setExpanded(true);
              setView((v) => (v === 'cues' ? 'answers' : 'cues'));
            }}
            onMenu={() => setMenuOpen((m) => !m)}
            stealth={stealth}
            sendDisabled={doMode ? agent.run?.running === true : newestPending}
            onSend={send}
            onAssist={() => ask('assist')}
            lowOpacity={low}
          />
        </div>
      )}
    </div>
  );
}
