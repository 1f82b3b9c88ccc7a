// Opening a stored conversation in the chat: the native side's current
// conversation first, then its session or its stored messages.
import { getConversationMessages, newId, setConversationId } from '../../shortcuts';
import { underBindLock } from './sendLock';
import { errorText } from '../../ui/errorText';
import { cleanStoredUserMessage } from './sendText';
import { loadChatThread } from './threadModule';
import type { ThreadMessage } from './types';
import type { ChatSessions } from './useChatSessions';

interface StoredMessage {
  role: string;
  content: string;
}

export function storedToThread(stored: StoredMessage[]): ThreadMessage[] {
  return stored.map((m) =>
    m.role === 'assistant'
      ? { id: newId(), kind: 'assistant', content: String(m.content ?? '') }
      : { id: newId(), kind: 'user', content: cleanStoredUserMessage(String(m.content ?? '')) },
  );
}

export async function openConversationInChat(
  id: string,
  chat: Pick<ChatSessions, 'openConversation' | 'loadMessages' | 'addSystemMessage'>,
  onBound: (id: string) => void,
): Promise<boolean> {
  // The thread's code loads while the messages are fetched.
  void loadChatThread().catch(() => {});
  try {
    await underBindLock(() => setConversationId(id));
    onBound(id);
    if (chat.openConversation(id)) return true;
    const stored = await getConversationMessages(id, 200);
    chat.loadMessages(storedToThread(Array.isArray(stored) ? stored : []), id);
    return true;
  } catch (e) {
    chat.addSystemMessage(`Couldn't open that conversation: ${errorText(e)}`);
    return false;
  }
}
