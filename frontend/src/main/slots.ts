// What the shell reads from the meeting and agents state until those land:
// no meeting is live and no agent waits for the user.
export interface MeetingSlot {
  status: { live: boolean };
  assist: (action: 'suggest') => Promise<void> | void;
}

export interface AgentsSlot {
  info: { connected: boolean };
  waitingCount: number;
}

const idleMeeting: MeetingSlot = { status: { live: false }, assist: () => {} };
const idleAgents: AgentsSlot = { info: { connected: false }, waitingCount: 0 };

export function useMeetingState(): MeetingSlot {
  return idleMeeting;
}

export function useAgentsStateSlot(): AgentsSlot {
  return idleAgents;
}
