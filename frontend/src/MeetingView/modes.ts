// The meeting view's fixed tables.
import type { MeetingMode } from '../useMeeting';

export const MODES: { id: MeetingMode; label: string; hint: string }[] = [
  { id: 'meeting', label: 'Meeting', hint: 'Live notes, summaries and replies in a work call' },
  { id: 'interview', label: 'Interview', hint: 'Answers grounded in your real experience' },
  { id: 'practice', label: 'Practice', hint: 'Mock interview with honest feedback' },
];

export const modeLabel = (mode: string) => MODES.find((m) => m.id === mode)?.label ?? 'Meeting';

export interface CopilotAction {
  action: string;
  label: string;
}

export const MAIN_ACTIONS: CopilotAction[] = [
  { action: 'suggest', label: 'What should I say?' },
  { action: 'screen', label: 'Solve my screen' },
  { action: 'summary', label: 'Recap' },
];
export const MORE_ACTIONS: CopilotAction[] = [
  { action: 'followups', label: 'Questions to ask' },
  { action: 'explain', label: 'Explain terms' },
];
export const PRACTICE_ACTIONS: CopilotAction[] = [
  { action: 'practice_question', label: 'Next question' },
  { action: 'practice_feedback', label: 'Feedback on my answer' },
  { action: 'suggest', label: 'Model answer' },
];

export type ComposerTarget = 'ask' | 'them' | 'me' | 'note';

export function composerTargets(practice: boolean): { id: ComposerTarget; label: string }[] {
  return [
    { id: 'ask', label: 'Ask Nolari' },
    ...(practice ? [] : [{ id: 'them' as const, label: 'They said' }]),
    { id: 'me', label: practice ? 'My answer' : 'I said' },
    { id: 'note', label: 'Note' },
  ];
}

export const SPEAKER_LABELS: Record<string, string> = { them: 'Them', me: 'You', coach: 'Coach', note: 'Note' };

export const hasContext = (p: { about: string; projects: string }) => p.about.trim() !== '' || p.projects.trim() !== '';
