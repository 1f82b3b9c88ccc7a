// A pane of the dock that cannot show its content at the dock's width asks
// for room, and keeps asking until it no longer needs it.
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

// The dock's side: counts the panes that need room and tells the shell
// whether any does; the shell decides what gives way, also when the dock
// opens again with a pane that still needs it.
export function useRoomForPanes(onRoomWanted: ((wanted: boolean) => void) | undefined) {
  const needs = useRef(0);
  const report = useRef(onRoomWanted);
  report.current = onRoomWanted;
  const [ask] = useState(() => (need: boolean) => {
    const before = needs.current > 0;
    needs.current += need ? 1 : -1;
    const now = needs.current > 0;
    if (now !== before) report.current?.(now);
  });
  return ask;
}
