// The interface's meeting state: one instance per window, fed by the native
// meeting service's commands and events.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  meetingAddEntry,
  meetingAssist,
  meetingClear,
  meetingGetProfile,
  meetingResearch,
  meetingRestore,
  meetingSaveNotes,
  meetingSetProfile,
  meetingStart,
  meetingStatus,
  meetingStop,
  meetingTranscript,
  newId,
  onMeetingAnswerDelta,
  onMeetingLevel,
  onMeetingProfile,
  onMeetingResearchProgress,
  onMeetingStatus,
  onMeetingTranscribing,
  onMeetingTranscript,
  onMeetingTranscriptPartial,
  readOnOff,
  sessionDelete,
  sessionGet,
  sessionList,
  useSubscription,
  writeOnOff,
} from '../shortcuts';
import { useAutoAnswer } from './autoAnswer';
import { sessionMarkdown } from './exportSession';
import { autoAnswerKey, cardLabel, cutContext, isCopilotBarEnabled } from './labels';
import { lastTheirLine, looksLikeQuestion, mergeEntries, pendingQuestion } from './transcript';
import {
  EMPTY_PROFILE,
  IDLE_STATUS,
  type AnswerCard,
  type AnswerDelta,
  type MeetingLevels,
  type MeetingMode,
  type MeetingProfile,
  type MeetingStatus,
  type Partials,
  type SessionRecord,
  type SessionSummary,
  type TranscriptEntry,
  type TranscriptPartial,
} from './types';
import { errorText } from '../ui/errorText';

const MAX_CARDS = 30;
const NO_LEVELS: MeetingLevels = { mic: 0, system: 0 };
const NO_PARTIALS: Partials = { me: '', them: '' };

interface StartSettings {
  mode: MeetingMode;
  mic: boolean;
  system: boolean;
}

export interface UseMeetingOptions {
  // The copilot bar runs the automatic answer itself.
  autoAnswerHere?: boolean;
  // Off while the owner draws no level meter: each level event would
  // re-render the owner for nothing, eight times a second.
  levels?: boolean;
}

// A saved session's value as its file holds it: normally a session record,
// though a file written by hand may hold anything.
const storedSession = (value: unknown): Partial<SessionRecord> =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Partial<SessionRecord>) : {};

export function useMeeting({ autoAnswerHere = true, levels: hearLevels = true }: UseMeetingOptions = {}) {
  const [status, setStatus] = useState<MeetingStatus>(IDLE_STATUS);
  const [transcript, setTranscript] = useState<TranscriptEntry[]>([]);
  const [cards, setCards] = useState<AnswerCard[]>([]);
  const [profile, setProfile] = useState<MeetingProfile>(EMPTY_PROFILE);
  const [sessions, setSessions] = useState<SessionSummary[]>([]);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [includeScreen, setIncludeScreen] = useState(false);
  const [levels, setLevels] = useState<MeetingLevels>(NO_LEVELS);
  const [transcribing, setTranscribing] = useState(false);
  const [partials, setPartials] = useState<Partials>(NO_PARTIALS);
  const [autoAnswer, setAutoAnswerState] = useState(() => readOnOff(autoAnswerKey, false));
  const [researching, setResearching] = useState<string | null>(null);
  const remembered = useRef<StartSettings>({ mode: 'meeting', mic: true, system: true });
  const researchingRef = useRef(false);
  const transcriptRef = useRef(transcript);
  transcriptRef.current = transcript;
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const includeScreenRef = useRef(includeScreen);
  includeScreenRef.current = includeScreen;

  const refreshSessions = useCallback(async () => {
    try {
      const list = await sessionList();
      if (Array.isArray(list)) setSessions(list);
    } catch {
      // The last good list stays.
    }
  }, []);

  useEffect(() => {
    let alive = true;
    const load = <T>(call: () => Promise<T>, apply: (value: T) => void) =>
      call().then(
        (value) => alive && apply(value),
        () => {},
      );
    void load(meetingStatus, (s) => s && setStatus(s));
    // Lines heard by event while the load was under way stay.
    void load(meetingTranscript, (t) => Array.isArray(t) && setTranscript((list) => mergeEntries(t, list)));
    void load(meetingGetProfile, (p) => p && setProfile(p));
    void refreshSessions();
    return () => {
      alive = false;
    };
  }, [refreshSessions]);

  useSubscription<TranscriptEntry>(onMeetingTranscript, (entry) => {
    if (!entry || typeof entry.id !== 'number') return;
    setTranscript((list) => (list.some((e) => e.id === entry.id) ? list : [...list, entry]));
  });
  useSubscription<MeetingStatus>(onMeetingStatus, (s) => {
    if (!s) return;
    setStatus(s);
    if (!s.live) {
      setLevels(NO_LEVELS);
      setTranscribing(false);
      setPartials(NO_PARTIALS);
    }
  });
  useSubscription<TranscriptPartial>(onMeetingTranscriptPartial, (p) => {
    if (!p || (p.speaker !== 'me' && p.speaker !== 'them')) return;
    const side = p.speaker;
    const text = typeof p.text === 'string' ? p.text : '';
    setPartials((cur) => (cur[side] === text ? cur : { ...cur, [side]: text }));
  });
  useSubscription<MeetingLevels>(
    onMeetingLevel,
    (l) => {
      if (!l) return;
      const mic = Number(l.mic) || 0;
      const system = Number(l.system) || 0;
      setLevels((cur) => (cur.mic === mic && cur.system === system ? cur : { mic, system }));
    },
    hearLevels,
  );
  // A meter shown again starts from silence, not from the levels last heard.
  useEffect(() => {
    if (!hearLevels) setLevels(NO_LEVELS);
  }, [hearLevels]);
  useSubscription<boolean>(onMeetingTranscribing, (on) => setTranscribing(on === true));
  useSubscription<AnswerDelta>(onMeetingAnswerDelta, (d) => {
    if (!d || typeof d.delta !== 'string') return;
    setCards((list) => (list.some((c) => c.id === d.id && c.pending) ? list.map((c) => (c.id === d.id && c.pending ? { ...c, text: c.text + d.delta } : c)) : list));
  });
  useSubscription<MeetingProfile>(onMeetingProfile, (p) => p && setProfile(p));
  useSubscription<string>(onMeetingResearchProgress, (text) => {
    if (researchingRef.current && typeof text === 'string') setResearching(text);
  });

  const start = useCallback(async (mode: MeetingMode, mic: boolean, system: boolean, resume = false) => {
    setStarting(true);
    setError(null);
    // A new session starts empty; the lines it replaces come back if it fails to start.
    const replaced = resume ? null : { transcript: transcriptRef.current, cards: cardsRef.current };
    if (replaced) {
      setTranscript([]);
      setCards([]);
    }
    remembered.current = { mode, mic, system };
    try {
      setStatus(await meetingStart(mode, mic, system, isCopilotBarEnabled(), resume));
    } catch (e) {
      setError(errorText(e));
      if (replaced) {
        setTranscript((list) => (list.length === 0 ? replaced.transcript : list));
        setCards((list) => (list.length === 0 ? replaced.cards : list));
      }
    } finally {
      setStarting(false);
    }
  }, []);

  const statusRef = useRef(status);
  statusRef.current = status;
  const resume = useCallback(() => {
    const r = remembered.current;
    const mode = (statusRef.current.mode || r.mode) as MeetingMode;
    return start(mode, r.mic, mode === 'practice' ? false : r.system, true);
  }, [start]);

  const stop = useCallback(async () => {
    try {
      setStatus(await meetingStop());
      await refreshSessions();
    } catch (e) {
      setError(errorText(e));
    }
  }, [refreshSessions]);

  const openSession = useCallback(
    async (id: string) => {
      try {
        const { status: s, session: stored } = await meetingRestore(id);
        const session = storedSession(stored);
        setStatus(s);
        setTranscript(session.transcript ?? []);
        setCards(
          [...(session.cards ?? [])].reverse().map((c) => ({
            id: c.id,
            action: c.action,
            label: cardLabel(c.action, c.question),
            text: c.text,
            pending: false,
            startedAt: c.at_ms,
            context: c.action !== 'ask' && c.question ? cutContext(c.question) : undefined,
          })),
        );
        const mode = (session.mode || 'meeting') as MeetingMode;
        remembered.current = { mode, mic: true, system: mode !== 'practice' };
        setError(null);
        await refreshSessions();
      } catch (e) {
        setError(errorText(e));
      }
    },
    [refreshSessions],
  );

  const deleteSession = useCallback(
    async (id: string) => {
      await sessionDelete(id).catch(() => {});
      await refreshSessions();
    },
    [refreshSessions],
  );

  const exportSession = useCallback(async (id: string) => sessionMarkdown(storedSession(await sessionGet(id))), []);

  const assist = useCallback(async (action: string, question: string | null = null) => {
    const id = newId();
    const entries = transcriptRef.current;
    const line = action === 'suggest' || action === 'assist' ? (pendingQuestion(entries) ?? lastTheirLine(entries)) : null;
    const shown = action === 'suggest' && question ? question : line?.text;
    let sent = question;
    if (action === 'suggest' && !question && line && looksLikeQuestion(line.text)) sent = line.text;
    const card: AnswerCard = {
      id,
      action,
      label: cardLabel(action, question),
      text: '',
      pending: true,
      startedAt: Date.now(),
      context: shown ? cutContext(shown) : undefined,
    };
    setCards((list) => [card, ...list].slice(0, MAX_CARDS));
    try {
      const result = await meetingAssist(action, sent, includeScreenRef.current, id);
      setCards((list) => list.map((c) => (c.id === id ? { ...c, text: result.text, screen: result.screen, pending: false } : c)));
    } catch (e) {
      setCards((list) => list.map((c) => (c.id === id ? { ...c, pending: false, error: errorText(e) } : c)));
    }
  }, []);

  // Whether the line was added; on failure the error shows and the caller keeps the text.
  const addEntry = useCallback(async (speaker: string, text: string) => {
    try {
      await meetingAddEntry(speaker, text);
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    }
  }, []);

  // Clearing removes the call from the saved sessions too.
  const clear = useCallback(async () => {
    await meetingClear().catch(() => {});
    setTranscript([]);
    setCards([]);
    await refreshSessions();
  }, [refreshSessions]);

  const saveProfile = useCallback(async (next: MeetingProfile) => {
    await meetingSetProfile(next);
    setProfile(next);
  }, []);

  const research = useCallback(async (urls: string[]) => {
    researchingRef.current = true;
    setResearching('Starting…');
    try {
      const saved = await meetingResearch(urls);
      setProfile(saved);
      return saved;
    } finally {
      researchingRef.current = false;
      setResearching(null);
    }
  }, []);

  const profileRef = useRef(profile);
  profileRef.current = profile;
  const setUseContext = useCallback((on: boolean) => saveProfile({ ...profileRef.current, skip_context: !on }), [saveProfile]);

  const setAutoAnswer = useCallback((on: boolean) => {
    writeOnOff(autoAnswerKey, on);
    setAutoAnswerState(on);
  }, []);

  const saveNotes = useCallback((notes: string, withTranscript: boolean) => meetingSaveNotes(notes, withTranscript), []);

  useAutoAnswer({
    on: autoAnswerHere && autoAnswer && !isCopilotBarEnabled(),
    status,
    transcript,
    theirPartial: partials.them,
    cards,
    assist,
  });

  return {
    status,
    resumable: !status.live && (status.resumable ?? transcript.length > 0),
    resume,
    transcript,
    cards,
    profile,
    starting,
    error,
    setError,
    includeScreen,
    setIncludeScreen,
    levels,
    transcribing,
    partials,
    autoAnswer,
    setAutoAnswer,
    start,
    stop,
    sessions,
    refreshSessions,
    openSession,
    deleteSession,
    exportSession,
    assist,
    addEntry,
    clear,
    saveProfile,
    research,
    researching,
    useContext: !profile.skip_context,
    setUseContext,
    saveNotes,
  };
}

export type Meeting = ReturnType<typeof useMeeting>;

