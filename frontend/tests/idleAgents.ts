// An agents state with nothing going on, for views that only pass it along.
import type { AgentsState } from '../src/main/agents/useAgentsState';

export const idleAgents = (): AgentsState => ({
  info: null,
  tasks: [],
  confirms: {},
  runs: [],
  openCount: 0,
  waitingCount: 0,
  answer: async () => ({ ok: true }),
  cancel: () => {},
  clearFinished: () => {},
  setAccept: () => {},
  newCode: () => {},
  refreshInfo: () => {},
  stopAll: () => {},
});
