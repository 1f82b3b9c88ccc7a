// The dock's files with unsaved edits, written by each part of the dock that
// edits (the editor's tabs, the Changes tab's working copy) and read before
// the project (and so the dock's root) changes.
export type DirtySource = 'editor' | 'changes';
const dirtyBySource: Record<DirtySource, string[]> = { editor: [], changes: [] };

export const dockDirty = {
  set(source: DirtySource, names: string[]) {
    dirtyBySource[source] = [...names];
  },
  names: () => [...dirtyBySource.editor, ...dirtyBySource.changes],
};

// The question before a switch that would drop unsaved edits, or null.
export function switchQuestion(names: string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} has unsaved changes. Switch the project anyway?`;
  return `${names.length} tabs have unsaved changes. Switch the project anyway?`;
}

// True when the switch may go ahead.
export function confirmProjectSwitch(): boolean {
  const question = switchQuestion(dockDirty.names());
  return question === null || window.confirm(question);
}
