// The conversation list, kept current by refreshes and by polling for changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deleteConversation, getConversations, getHistoryChanges, type HistoryConversation } from '../../shortcuts';
import { usePolling } from '../usePolling';
import { FOLLOW_UP_DELAYS, mergeChanges, wantsFollowUp } from './history';

export const CHANGES_EVERY_MS = 20_000;

export function useThreads() {
  const [threads, setThreads] = useState<HistoryConversation[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const followTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tries = useRef(0);
  const cursor = useRef<string | null>(null);
  const alive = useRef(true);

  const refresh = useCallback(async (followUp = false) => {
    let list: HistoryConversation[] | null = null;
    try {
      const r = await getConversations(50);
      list = Array.isArray(r) ? r : [];
    } catch {
      // The list stays as it was.
    }
    if (!alive.current) return;
    if (list) setThreads(list);
    if (!followUp) tries.current = 0;
    if (followTimer.current) clearTimeout(followTimer.current);
    followTimer.current = null;
    if (list && wantsFollowUp(list) && tries.current < FOLLOW_UP_DELAYS.length) {
      const delay = FOLLOW_UP_DELAYS[tries.current++];
      followTimer.current = setTimeout(() => void refresh(true), delay);
    }
  }, []);

  const remove = useCallback(
    async (id: string) => {
      setThreads((list) => list.filter((t) => t.id !== id));
      try {
        await deleteConversation(id);
      } catch {
        await refresh();
      }
    },
    [refresh],
  );

  const poll = useCallback(() => {
    getHistoryChanges(cursor.current).then(
      (ch) => {
        if (!alive.current || !ch) return;
        const first = cursor.current === null;
        cursor.current = ch.now ?? cursor.current;
        if (first || (!ch.conversations?.length && !ch.deleted?.length)) return;
        setThreads((list) => mergeChanges(list, ch));
      },
      () => {},
    );
  }, []);
  usePolling(poll, CHANGES_EVERY_MS);

  useEffect(() => {
    alive.current = true;
    window.addEventListener('focus', poll);
    return () => {
      alive.current = false;
      if (followTimer.current) clearTimeout(followTimer.current);
      window.removeEventListener('focus', poll);
    };
  }, [poll]);

  return { threads, activeId, setActiveId, refresh, remove };
}

export type Threads = ReturnType<typeof useThreads>;
