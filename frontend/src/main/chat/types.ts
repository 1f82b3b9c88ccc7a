// Records of the chat: sessions, thread messages, progress steps, attachments.
import type { HistoryConversation } from '../../shortcuts';

export type ComposerAttachment =
  | { id: string; kind: 'image'; dataUrl: string; name: string }
  | { id: string; kind: 'file'; path: string; name: string }
  | { id: string; kind: 'snippet'; text: string; title: string }
  | { id: string; kind: 'conversation'; conversationId: string; title: string };

export type StepKind = 'thinking' | 'plan' | 'tool' | 'tool-result' | 'phase-summary' | 'confirm' | 'error';

export interface AgentStep {
  kind: StepKind | string;
  message: string;
  requestId?: string | null;
  // For a confirm step: the whole command asked about, when the guard sent it.
  command?: string | null;
  // For a confirm step: what the user answered, kept so a reopened card shows it.
  answer?: 'allow' | 'deny';
}

// A run that gave a final text ended done, or stopped by the user, or failed.
export type AgentStatus = 'running' | 'done' | 'stopped' | 'failed';

export type ThreadMessage =
  | { id: string; kind: 'user'; content: string; attachments?: ComposerAttachment[] }
  | { id: string; kind: 'assistant'; content: string }
  | { id: string; kind: 'system'; content: string }
  | { id: string; kind: 'thinking' }
  | { id: string; kind: 'agent'; steps: AgentStep[]; status: AgentStatus; elapsedMs?: number };

export interface ChatSession {
  key: string;
  messages: ThreadMessage[];
  running: boolean;
  agentMsgId: string | null;
  conversationId: string | null;
  title: string;
  unseen: boolean;
  needsYou: boolean;
}

export type { AgentProgress } from '../../shortcuts/types';

export type LiveMode = 'off' | 'screen' | 'voice';

// What the composer's mention menu shows of a conversation in the history.
export type ConversationSummary = Pick<HistoryConversation, 'id' | 'title' | 'message_count'>;

export interface Project {
  path: string;
  name: string;
}
