// Meeting records as the native service hands them over, and the interface's
// own answer cards.
export type {
  AnswerDelta,
  MeetingLevels,
  MeetingMode,
  MeetingProfile,
  MeetingStatus,
  SessionSummary,
  SourceNote,
  Speaker,
  TranscriptEntry,
  TranscriptPartial,
} from '../shortcuts';
import type { MeetingProfile, MeetingStatus, TranscriptEntry } from '../shortcuts';

// An answer card as a saved call keeps it.
export interface CopilotCard {
  id: string;
  action: string;
  question: string | null;
  text: string;
  at_ms: number;
}

// A saved call as the page writes its file; session_get hands the file back
// as it stands, so a read one is narrowed to this (storedSession).
export interface SessionRecord {
  id: string;
  title: string;
  mode: string;
  started_ms: number;
  updated_ms: number;
  ended: boolean;
  cards: CopilotCard[];
  transcript: TranscriptEntry[];
}

export interface TranscriptSegment {
  id: number;
  lastId: number;
  speaker: string;
  text: string;
  at_ms: number;
}

export interface AnswerCard {
  id: string;
  action: string;
  label: string;
  text: string;
  pending: boolean;
  startedAt: number;
  context?: string;
  screen?: string | null;
  error?: string;
}

export interface Partials {
  me: string;
  them: string;
}

// The line last answered automatically: which segment, how long it was, how often.
export interface AnsweredLine {
  id: number;
  length: number;
  count: number;
}

export const IDLE_STATUS: MeetingStatus = {
  live: false,
  mode: '',
  mic: false,
  system: false,
  started_at_ms: null,
  warning: null,
  streaming: false,
  resumable: false,
};

export const EMPTY_PROFILE: MeetingProfile = {
  about: '',
  projects: '',
  session_context: '',
  style: '',
  sources: [],
  research: '',
  skip_context: false,
};
