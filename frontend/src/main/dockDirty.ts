// The dock's tabs with unsaved edits, written by the dock and read before the
// project (and so the dock's root) changes.
let dirtyNames: string[] = [];

export const dockDirty = {
  set(names: string[]) {
    dirtyNames = [...names];
  },
};

// The question before a switch that would drop unsaved edits, or null.
export function switchQuestion(names: string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} has unsaved changes. Switch the project anyway?`;
  return `${names.length} tabs have unsaved changes. Switch the project anyway?`;
}

// True when the switch may go ahead.
export function confirmProjectSwitch(): boolean {
  const question = switchQuestion(dirtyNames);
  return question === null || window.confirm(question);
}
