// The meeting state both meeting windows share, and its transcript logic.
export { useMeeting, type Meeting, type UseMeetingOptions } from './useMeeting';
export { mergeTranscript, extendMerged, lastTheirLine, pendingQuestion, isNewQuestion, looksLikeQuestion, isCompleteThought } from './transcript';
export { actionLabels, autoAnswerKey, copilotBarKey, isCopilotBarEnabled, setCopilotBarEnabled } from './labels';
export { sessionMarkdown } from './exportSession';
export { useAutoAnswer, recordAnswered, AUTO_ANSWER_DELAY_MS } from './autoAnswer';
export type * from './types';
export type { MergedTranscript } from './transcript';
export { EMPTY_PROFILE, IDLE_STATUS } from './types';
