// Files written, created, renamed or deleted from the dock, told to the
// parts that show the project's state (the Changes tab).
type Listener = () => void;
const listeners = new Set<Listener>();

export function notifyFilesChanged() {
  for (const l of [...listeners]) l();
}

export function onFilesChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
