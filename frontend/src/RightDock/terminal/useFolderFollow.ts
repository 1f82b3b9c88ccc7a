// Follows project changes with a folder change typed into the shell, but only
// once the shell is idle: a line typed while an editor or a REPL runs would go
// to that program, nor while the input line holds typed text, which the line
// would join. It asks itself, since the panel's polling stops while hidden.
import { useEffect, useRef, type MutableRefObject } from 'react';
import { ptyBusy } from '../../shortcuts';
import { cdCommand } from './terminalText';

const RETRY_MS = 1500;

export function useFolderFollow(
  id: string,
  cwd: string | null,
  running: MutableRefObject<boolean>,
  startedIn: MutableRefObject<string | null>,
  kind: MutableRefObject<string>,
  lineTyped: MutableRefObject<boolean>,
  write: (text: string) => void,
) {
  const wanted = useRef<string | null>(null);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const writer = useRef(write);
  writer.current = write;

  useEffect(() => {
    clearTimeout(timer.current);
    const gen = ++generation.current;
    if (cwd === null || !running.current || cwd === startedIn.current) {
      wanted.current = null;
      return;
    }
    wanted.current = cwd;
    const ask = () => {
      ptyBusy([id]).then(
        (answer) => {
          if (gen !== generation.current || wanted.current === null) return;
          if (answer?.[id] === false && running.current && !lineTyped.current) {
            writer.current(cdCommand(kind.current, wanted.current));
            startedIn.current = wanted.current;
            wanted.current = null;
          } else if (running.current) timer.current = setTimeout(ask, RETRY_MS);
        },
        () => {
          if (gen === generation.current && running.current) timer.current = setTimeout(ask, RETRY_MS);
        },
      );
    };
    ask();
  }, [cwd, id, running, startedIn, kind, lineTyped]);

  useEffect(() => () => clearTimeout(timer.current), []);
}
