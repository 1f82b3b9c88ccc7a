// What the shell reads from the meeting state until it lands: no meeting is live.
export interface MeetingSlot {
  status: { live: boolean };
  assist: (action: 'suggest') => Promise<void> | void;
}

const idleMeeting: MeetingSlot = { status: { live: false }, assist: () => {} };

export function useMeetingState(): MeetingSlot {
  return idleMeeting;
}
