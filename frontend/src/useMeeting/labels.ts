// What each copilot action is called on its card, and the settings both
// meeting windows share.
import { readOnOff, writeOnOff } from '../shortcuts';

export const actionLabels: Record<string, string> = {
  assist: 'Assist',
  insights: 'Live insights',
  suggest: 'What should I say?',
  summary: 'Summary so far',
  followups: 'Follow-up questions',
  explain: 'Explain terms',
  notes: 'Meeting notes',
  practice_question: 'Next question',
  practice_feedback: 'Feedback on my answer',
  screen: 'Solve my screen',
  ask: 'Question',
};

export const copilotBarKey = 'trovik-copilot-bar';
export const autoAnswerKey = 'trovik-auto-answer';

export const isCopilotBarEnabled = (): boolean => readOnOff(copilotBarKey, true);
export const setCopilotBarEnabled = (on: boolean): void => writeOnOff(copilotBarKey, on);

// A card's label: the question of an "ask", else the action's label.
export function cardLabel(action: string, question: string | null | undefined, fallback = actionLabels[action]): string {
  if (action === 'ask' && question) return question;
  return fallback ?? 'Answer';
}

export function cutContext(text: string): string {
  return text.length > 140 ? `${text.slice(0, 140)}…` : text;
}
