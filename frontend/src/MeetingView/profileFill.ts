// Filling the meeting profile's blank fields from the account profile.
import type { MeetingProfile } from '../useMeeting';

export interface AccountProfile {
  name?: string;
  role?: string;
  employer?: string;
  location?: string;
  about?: string;
  contacts?: { relation?: string; name?: string }[];
  projects?: string;
  style?: string;
}

const join = (parts: (string | undefined)[], sep: string) => parts.map((p) => (p ?? '').trim()).filter(Boolean).join(sep);

export function accountAbout(p: AccountProfile): string {
  const roleLine = join([p.role, p.employer ? `at ${p.employer.trim()}` : undefined], ' ');
  return join([join([p.name, roleLine, p.location], ', '), p.about], '\n');
}

export function accountProjects(p: AccountProfile): string {
  const people = (p.contacts ?? []).map((c) => `${c.relation ?? ''}: ${c.name ?? ''}`).join('; ');
  return join([p.projects, people ? `People: ${people}` : undefined], '\n');
}

// The account profile in the memory service's answer, passed through as the
// service sent it: none when the answer holds no profile object.
export function accountProfileOf(answer: unknown): AccountProfile {
  if (!answer || typeof answer !== 'object' || !('profile' in answer)) return {};
  const { profile } = answer;
  return profile && typeof profile === 'object' ? (profile as AccountProfile) : {};
}

export const FILLED = 'Filled the empty fields from your Nolari profile. Review, then save.';
export const NOTHING_CHANGED = 'Your fields already have text, so nothing was changed.';
export const ACCOUNT_EMPTY = "Your Nolari profile is empty. Add details on the Nolari website or in the extension's Memory page.";

export function fillBlankFields(draft: MeetingProfile, account: AccountProfile): { profile: MeetingProfile; message: string } {
  const about = accountAbout(account);
  const projects = accountProjects(account);
  const style = (account.style ?? '').trim();
  const next = { ...draft };
  let changed = false;
  const fill = (key: 'about' | 'projects' | 'style', value: string) => {
    if (value && !draft[key].trim()) {
      next[key] = value;
      changed = true;
    }
  };
  fill('about', about);
  fill('projects', projects);
  fill('style', style);
  const hadText = about !== '' || projects !== '';
  return { profile: next, message: changed ? FILLED : hadText ? NOTHING_CHANGED : ACCOUNT_EMPTY };
}
