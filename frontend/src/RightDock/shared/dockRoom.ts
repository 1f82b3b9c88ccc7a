// A pane of the dock that cannot show its content at the dock's width asks
// for room: the dock hides the chat while some pane needs it and shows the
// chat again once none does, unless the user showed or hid it meanwhile.
import { createContext, useContext, useEffect, useRef, useState, type RefObject } from 'react';
import { useNarrower } from './hooks';

export const DockRoom = createContext<(need: boolean) => void>(() => {});

// While `wanted`, room is asked for once the element is narrower than
// `minWidth`; it is kept until `wanted` ends, so the width it gave does not
// take it back again.
export function useDockRoom(wanted: boolean, element: RefObject<HTMLElement | null>, minWidth: number) {
  const ask = useContext(DockRoom);
  const narrow = useNarrower(element, minWidth);
  const [needed, setNeeded] = useState(false);
  useEffect(() => {
    if (!wanted) setNeeded(false);
    else if (narrow) setNeeded(true);
  }, [wanted, narrow]);
  useEffect(() => {
    if (!needed || !wanted) return;
    ask(true);
    return () => ask(false);
  }, [needed, wanted, ask]);
}

// The dock's side: how many panes need room, and whether the chat was hidden
// for them.
export function useRoomForPanes(chatHidden: boolean, toggleChat: () => void) {
  const needs = useRef(0);
  const hidForPanes = useRef(false);
  // A toggle made here, not yet seen in chatHidden.
  const pending = useRef(false);
  const state = useRef({ chatHidden, toggleChat });
  state.current = { chatHidden, toggleChat };
  // The user's own toggle ends the loan.
  const lastHidden = useRef(chatHidden);
  useEffect(() => {
    if (lastHidden.current !== chatHidden && !pending.current) hidForPanes.current = false;
    pending.current = false;
    lastHidden.current = chatHidden;
  }, [chatHidden]);
  const [ask] = useState(() => (need: boolean) => {
    needs.current += need ? 1 : -1;
    const { chatHidden: rendered, toggleChat: toggle } = state.current;
    // What the chat will be once a toggle sent from here has landed.
    const hidden = pending.current ? !rendered : rendered;
    const flip = () => {
      pending.current = !pending.current;
      toggle();
    };
    if (need && needs.current === 1 && !hidden) {
      hidForPanes.current = true;
      flip();
    } else if (!need && needs.current === 0 && hidForPanes.current && hidden) {
      hidForPanes.current = false;
      flip();
    }
  });
  return ask;
}
