// What Nolari Navari knows about the user: an edited copy of the meeting
// profile, the account profile exchange and the link research.
import { useCallback, useEffect, useRef, useState } from 'react';
import { cx, memoryApi } from '../shortcuts';
import { ToggleSwitch, useEscapeCloses } from '../ui/controls';
import { errorText } from '../ui/errorText';
import { type Meeting, type MeetingProfile } from '../useMeeting';
import { accountProfileOf, fillBlankFields } from './profileFill';

const SAVED_TO_ACCOUNT = 'Saved to your Nolari profile. The extension and the website will use it too.';
const EDITED_FIELDS = ['about', 'projects', 'session_context', 'style', 'research', 'skip_context'] as const;

// Whether the copy or the links differ from what the drawer opened with.
export function drawerEdited(draft: MeetingProfile, links: string, profile: MeetingProfile): boolean {
  return EDITED_FIELDS.some((k) => draft[k] !== profile[k]) || links !== profile.sources.map((s) => s.url).join('\n');
}

// Asked before Escape or a press beside the drawer drops what the user changed.
function DiscardQuestion({ onDiscard, onKeep }: { onDiscard: () => void; onKeep: () => void }) {
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <div role="alertdialog" aria-label="Discard your changes?" className="discard-question flex items-center gap-2 border-t border-default bg-warning-soft px-3 py-2 text-xs text-warning">
      <span className="flex-1">Discard the changes you made to your context?</span>
      <button type="button" className="rounded-md px-2 py-1 hover:bg-hover" onClick={onDiscard}>
        Discard
      </button>
      <button ref={keep} type="button" className="rounded-md border border-default px-2 py-1 text-primary hover:bg-hover" onClick={onKeep}>
        Keep editing
      </button>
    </div>
  );
}

function Field({ label, value, onChange, placeholder, rows, mono }: { label: string; value: string; onChange: (v: string) => void; placeholder: string; rows: number; mono?: boolean }) {
  return (
    <label className="block">
      <span className="mb-1 block text-xs font-medium text-secondary">{label}</span>
      <textarea
        rows={rows}
        className={cx('w-full resize-y rounded-md border border-default bg-tertiary px-2 py-1.5 text-sm', mono && 'font-mono text-xs')}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

export function ContextDrawer({ meeting, onClose }: { meeting: Meeting; onClose: () => void }) {
  const [draft, setDraft] = useState<MeetingProfile>(meeting.profile);
  const [links, setLinks] = useState(() => meeting.profile.sources.map((s) => s.url).join('\n'));
  const [accountBusy, setAccountBusy] = useState<'load' | 'save' | null>(null);
  const [accountMessage, setAccountMessage] = useState<string | null>(null);
  const [researchError, setResearchError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const first = useRef(true);
  const draftRef = useRef(draft);
  draftRef.current = draft;
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setDraft(meeting.profile);
  }, [meeting.profile]);
  const [asking, setAsking] = useState(false);
  const latest = useRef({ links, profile: meeting.profile });
  latest.current = { links, profile: meeting.profile };
  // Escape while asking keeps editing; otherwise it asks when something changed.
  const leave = useCallback(() => {
    if (asking) setAsking(false);
    else if (drawerEdited(draftRef.current, latest.current.links, latest.current.profile)) setAsking(true);
    else onClose();
  }, [asking, onClose]);
  useEscapeCloses(leave);

  const set = (key: keyof MeetingProfile) => (value: string) => setDraft((d) => ({ ...d, [key]: value }));

  const fillFromAccount = async () => {
    setAccountBusy('load');
    try {
      const answer = await memoryApi('GET', '/api/profile', null);
      const account = accountProfileOf(answer);
      // Fill against what the fields hold now: the user may have typed while it loaded.
      setDraft((d) => fillBlankFields(d, account).profile);
      setAccountMessage(fillBlankFields(draftRef.current, account).message);
    } catch (e) {
      setAccountMessage(errorText(e));
    } finally {
      setAccountBusy(null);
    }
  };
  const saveToAccount = async () => {
    setAccountBusy('save');
    try {
      await memoryApi('PUT', '/api/profile', {
        profile: { about: draft.about.slice(0, 1500), projects: draft.projects.slice(0, 1500), style: draft.style.slice(0, 400) },
      });
      setAccountMessage(SAVED_TO_ACCOUNT);
    } catch (e) {
      setAccountMessage(errorText(e));
    } finally {
      setAccountBusy(null);
    }
  };
  const research = async () => {
    const urls = links.split(/\s+/).filter(Boolean);
    setResearchError(null);
    if (urls.length === 0) {
      setResearchError('Paste one or more links first.');
      return;
    }
    try {
      await meeting.saveProfile({ ...draft, sources: meeting.profile.sources });
      setDraft(await meeting.research(urls));
    } catch (e) {
      setResearchError(errorText(e));
    }
  };
  const save = async () => {
    try {
      await meeting.saveProfile(draft);
      onClose();
    } catch (e) {
      setSaveError(errorText(e));
    }
  };

  return (
    <div className="context-drawer absolute inset-0 z-30 flex justify-end bg-black/40" onMouseDown={(e) => e.target === e.currentTarget && leave()}>
      <aside className="flex h-full w-[440px] flex-col bg-secondary shadow-xl">
        <div className="flex-1 space-y-3 overflow-y-auto p-4">
          <p className="text-xs text-muted">
            These notes are stored on this computer. The copilot grounds every suggestion in them and won't invent experience you don't have.
          </p>
          <div className="rounded-lg border border-default p-3">
            <div className="text-sm font-medium">Your Nolari profile</div>
            <p className="mb-2 text-xs text-muted">
              Navari also uses what Nolari knows about you from the extension and the website: your name, role and the people you work with. Your notes here come
              first.
            </p>
            <div className="flex gap-2">
              <button type="button" className="rounded-md border border-default px-2 py-1 text-xs hover:bg-hover" disabled={accountBusy !== null} onClick={() => void fillFromAccount()}>
                {accountBusy === 'load' ? 'Loading' : 'Fill empty fields from Nolari'}
              </button>
              <button type="button" className="rounded-md border border-default px-2 py-1 text-xs hover:bg-hover" disabled={accountBusy !== null} onClick={() => void saveToAccount()}>
                {accountBusy === 'save' ? 'Saving' : 'Save these notes to Nolari'}
              </button>
            </div>
            {accountMessage && <p className="account-message mt-2 text-xs text-secondary">{accountMessage}</p>}
          </div>
          <Field label="About me" rows={5} value={draft.about} onChange={set('about')} placeholder="Role, years of experience, key skills - or paste your resume." />
          <Field
            label="Projects & responsibilities"
            rows={5}
            value={draft.projects}
            onChange={set('projects')}
            placeholder="What you're working on, your part in it, results and numbers you'd cite."
          />
          <Field
            label="This session"
            rows={4}
            value={draft.session_context}
            onChange={set('session_context')}
            placeholder="Agenda, who you're meeting, or the job description you're interviewing for."
          />
          <Field label="Answer style" rows={1} value={draft.style} onChange={set('style')} placeholder="e.g. concise and confident, under 40 words, plain English" />
          <div>
            <div className="text-xs font-medium text-secondary">Links to read</div>
            <p className="mb-1 text-xs text-muted">
              Job post, company page, product docs, a profile, a repo. Nolari Tarvo fetches each one and writes a brief Nolari Navari will answer from.
            </p>
            <Field label="" rows={3} mono value={links} onChange={setLinks} placeholder={'https://…\nhttps://…'} />
            <div className="mt-1 flex items-center gap-2">
              <button type="button" className="rounded-md border border-default px-2 py-1 text-xs hover:bg-hover" disabled={meeting.researching !== null} onClick={() => void research()}>
                {meeting.researching !== null ? 'Researching…' : meeting.profile.research ? 'Research again' : 'Fetch & research'}
              </button>
              {meeting.researching && <span className="research-progress text-xs text-muted">{meeting.researching}</span>}
            </div>
            {researchError && <p className="mt-1 text-xs text-danger">{researchError}</p>}
            <ul className="sources mt-2 space-y-0.5">
              {draft.sources.map((s) => (
                <li key={s.url} className="flex items-center gap-1.5 text-xs">
                  <span className={cx('h-1.5 w-1.5 rounded-full', s.error ? 'bg-danger' : 'bg-success')} />
                  <span title={s.url} className="truncate">
                    {s.title || s.url}
                  </span>
                  <span className="text-muted"> · {s.error || `${s.chars} chars read`}</span>
                </li>
              ))}
            </ul>
          </div>
          <Field
            label="Research brief"
            rows={8}
            value={draft.research}
            onChange={set('research')}
            placeholder="Written from the links above. Edit anything that is off; Nolari Navari treats this as fact."
          />
          <div className="flex items-start gap-2">
            <ToggleSwitch on={!draft.skip_context} onChange={(on) => setDraft((d) => ({ ...d, skip_context: !on }))} label="Use my context in answers" />
            <div>
              <div className="text-sm">Use my context in answers</div>
              <div className="text-xs text-muted">Off = answer from the conversation and screen only. Also in the in-call bar's menu.</div>
            </div>
          </div>
        </div>
        {asking && <DiscardQuestion onDiscard={onClose} onKeep={() => setAsking(false)} />}
        <footer className="flex items-center gap-2 border-t border-default p-3">
          {saveError && <span className="flex-1 text-xs text-danger">{saveError}</span>}
          <span className="flex-1" />
          <button type="button" className="rounded-md px-3 py-1 text-sm hover:bg-hover" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn-brand rounded-md px-3 py-1 text-sm" onClick={() => void save()}>
            Save context
          </button>
        </footer>
      </aside>
    </div>
  );
}
