// The dividers between the main window's panes: a key press on one never
// collapses a pane, and a click or drag leaves no keyboard focus on it, so the
// Enter of the next sentence typed cannot reach it.
import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';
import type { GroupImperativeHandle, Layout } from 'react-resizable-panels';

const isDivider = (t: EventTarget | null): t is HTMLElement => t instanceof HTMLElement && t.hasAttribute('data-separator');

// `settled` hears the layout a key press left, unless the press was undone;
// while a press is handled, `keyInFlight` is set, so that layout changes the
// divider reports meanwhile can be left to `settled`.
export function useDividerGuard(group: RefObject<GroupImperativeHandle | null>, settled: (layout: Layout) => void) {
  const before = useRef<Layout | null>(null);
  const keyInFlight = useRef(false);

  useEffect(() => {
    // Capture on the window: the divider's own handlers may stop the event.
    const release = () => {
      const el = document.activeElement;
      if (isDivider(el)) el.blur();
    };
    window.addEventListener('pointerup', release, true);
    window.addEventListener('pointercancel', release, true);
    return () => {
      window.removeEventListener('pointerup', release, true);
      window.removeEventListener('pointercancel', release, true);
    };
  }, []);

  return {
    keyInFlight,
    handlers: {
      // Heard before the divider's own key handler, then after it.
      onKeyDownCapture: (e: KeyboardEvent) => {
        before.current = isDivider(e.target) ? (group.current?.getLayout() ?? null) : null;
        keyInFlight.current = before.current !== null;
      },
      onKeyDown: (e: KeyboardEvent) => {
        const prev = before.current;
        before.current = null;
        keyInFlight.current = false;
        const now = prev && isDivider(e.target) ? group.current?.getLayout() : undefined;
        if (!prev || !now) return;
        if (Object.keys(now).some((id) => now[id] === 0 && (prev[id] ?? 0) > 0)) group.current?.setLayout(prev);
        else settled(now);
      },
    },
  };
}
