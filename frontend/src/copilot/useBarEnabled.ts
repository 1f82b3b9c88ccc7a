// Whether the user has the in-call bar switched on. A bar that is off still
// has its page (made hidden at start-up) and must not answer or ask for
// insights beside the main window. Read at start-up, at each meeting start and
// when another window changes the setting.
import { useEffect, useState } from 'react';
import { copilotBarKey, isCopilotBarEnabled } from '../useMeeting';

export function useBarEnabled(live: boolean): boolean {
  const [on, setOn] = useState(isCopilotBarEnabled);
  useEffect(() => {
    if (live) setOn(isCopilotBarEnabled());
  }, [live]);
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === copilotBarKey) setOn(isCopilotBarEnabled());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
  return on;
}
