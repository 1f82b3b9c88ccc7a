// Meeting records as the native service hands them over, and the interface's
// own answer cards.

export type MeetingMode = 'meeting' | 'interview' | 'practice';
export type Speaker = 'them' | 'me' | 'coach' | 'note';

export interface MeetingStatus {
  live: boolean;
  mode: MeetingMode | '';
  mic: boolean;
  system: boolean;
  started_at_ms: number | null;
  warning: string | null;
  streaming?: boolean;
  resumable?: boolean;
}

export interface TranscriptEntry {
  id: number;
  speaker: Speaker | string;
  text: string;
  at_ms: number;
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

export interface CopilotCard {
  id: string;
  action: string;
  question: string | null;
  text: string;
  at_ms: number;
}

interface SessionHead {
  id: string;
  title: string;
  mode: string;
  started_ms: number;
  updated_ms: number;
  ended: boolean;
}

export interface SessionRecord extends SessionHead {
  cards: CopilotCard[];
  transcript: TranscriptEntry[];
}

export interface SessionSummary extends SessionHead {
  lines: number;
  answers: number;
  preview: string;
}

import type { MeetingProfile, SourceNote } from '../shortcuts';
export type { MeetingProfile, SourceNote };

export interface Levels {
  mic: number;
  system: number;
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
