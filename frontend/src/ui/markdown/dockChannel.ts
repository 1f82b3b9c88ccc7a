// Hands a file or a command from a chat answer to the dock's editor or
// terminal, keeping them until the dock has registered its listener.
type Listener = (item: string) => void;

export const OPEN_DOCK_EVENT = 'trovik:open-dock';

function channel(detail: 'editor' | 'terminal') {
  const listeners = new Set<Listener>();
  const queue: string[] = [];
  return {
    hand(item: string) {
      if (listeners.size) for (const l of [...listeners]) l(item);
      else queue.push(item);
      window.dispatchEvent(new CustomEvent(OPEN_DOCK_EVENT, { detail }));
    },
    listen(l: Listener): () => void {
      listeners.add(l);
      for (const item of queue.splice(0)) l(item);
      return () => listeners.delete(l);
    },
  };
}

const editor = channel('editor');
const terminal = channel('terminal');

export const openInEditor = (path: string) => editor.hand(path);
export const runInTerminal = (text: string) => terminal.hand(text);
export const onEditorOpen = (l: Listener) => editor.listen(l);
export const onTerminalRun = (l: Listener) => terminal.listen(l);
