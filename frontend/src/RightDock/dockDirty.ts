// The dock's files with unsaved edits, written by each part of the dock that
// edits (the editor's tabs, the Changes tab's working copy) and read before
// the project (and so the dock's root) changes, and before signing out.
export type DirtySource = 'editor' | 'changes';
const dirtyBySource: Record<DirtySource, string[]> = { editor: [], changes: [] };

export const dockDirty = {
  set(source: DirtySource, names: string[]) {
    dirtyBySource[source] = [...names];
  },
  names: () => [...dirtyBySource.editor, ...dirtyBySource.changes],
};

// The question before a step that would drop unsaved edits, or null;
// `step` names it ("Switch the project", "Sign out").
export function dropQuestion(names: string[], step: string): string | null {
  if (names.length === 0) return null;
  const whose = names.length === 1 ? `${names[0]} has` : `${names.length} tabs have`;
  return `${whose} unsaved changes. ${step} anyway?`;
}

// True when a step that would drop the dock's unsaved edits may go ahead.
export function confirmDroppingEdits(step: string): boolean {
  const question = dropQuestion(dockDirty.names(), step);
  return question === null || window.confirm(question);
}

export const confirmProjectSwitch = () => confirmDroppingEdits('Switch the project');
