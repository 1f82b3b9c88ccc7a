// The assistant roles that each have a bot of their own, in display order.
export const BOT_ROLES = [
  { id: 'nolari', label: 'Nolari', hint: 'Chat, the sidebar and the Agents view' },
  { id: 'ocella', label: 'Ocella', hint: 'Waits next to your cursor' },
  { id: 'navari', label: 'Navari', hint: 'The meeting bar' },
  { id: 'tessor', label: 'Tessor', hint: 'Tasks run in your browser' },
  { id: 'agent', label: 'Helpers', hint: 'Background helper agents' },
] as const;

export type BotRole = (typeof BOT_ROLES)[number]['id'];

export function isBotRole(id: string): id is BotRole {
  return BOT_ROLES.some((r) => r.id === id);
}
