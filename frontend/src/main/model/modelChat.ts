// The "My AI" conversation: its stored form, message ids and the line shown
// under an answer.
import { isPlainObject, readJson, writeJson } from '../../shortcuts';

export interface ModelChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  reasoning?: string;
  note?: string;
  error?: string;
  meta?: string;
}

export const MODEL_CHAT_KEY = 'nolari-model-chat';
const KEPT = 40;

// Unreadable text or a non-array gives an empty conversation; malformed
// entries are dropped.
export function parseStoredChat(value: unknown): ModelChatMessage[] {
  if (!Array.isArray(value)) return [];
  return value.filter((m): m is ModelChatMessage => isPlainObject(m) && typeof m.content === 'string').slice(-KEPT);
}

export const loadChat = () => parseStoredChat(readJson(MODEL_CHAT_KEY));

// An answer still showing a status line is not kept.
export const saveChat = (messages: ModelChatMessage[]) => writeJson(MODEL_CHAT_KEY, messages.filter((m) => !m.note).slice(-KEPT));

export function newMessageId(now = Date.now()): string {
  const tail = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return now.toString(36) + tail;
}

// `seconds` is null when the native clock gave no usable time: then neither
// the time nor a rate is shown.
export interface ChatOutcome {
  seconds: number | null;
  tokens?: number | null;
  thinking?: boolean;
}

export function metaLine({ seconds, tokens, thinking }: ChatOutcome): string {
  const parts = seconds === null ? [] : [`${seconds.toFixed(1)}s`];
  if (tokens) parts.push(`${tokens} tokens`);
  if (tokens && seconds !== null) parts.push(`${(tokens / Math.max(seconds, 0.1)).toFixed(1)}/s`);
  if (thinking) parts.push('thought first');
  return parts.join(' · ');
}

// What the model is sent: the conversation without failed or empty answers.
export const chatHistory = (messages: ModelChatMessage[]) =>
  messages.filter((m) => !m.error && m.content.trim() !== '').map(({ role, content }) => ({ role, content }));
