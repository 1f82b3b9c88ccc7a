// The "skills" page: the playbooks the agent follows, built-in and the user's.
import { useCallback, useEffect, useState } from 'react';
import { skillDelete, skillSave, skillsList } from '../../shortcuts';
import { useDraft } from '../../shell/drafts';
import { errorText } from '../../ui/errorText';
import { SettingsButton } from './blocks';
import type { Skill } from '../../shortcuts';
export type { Skill };

const field =
  'rounded-lg border border-default bg-primary px-2.5 text-[12.5px] text-primary placeholder:text-muted focus:border-focus focus:outline-none';

export function SkillsPage() {
  const [skills, setSkills] = useState<Skill[]>([]);
  const [expanded, setExpanded] = useState<string | null>(null);
  // The form's texts outlive the page until the window goes.
  const [name, setName] = useDraft('settings-skill-name', '');
  const [description, setDescription] = useDraft('settings-skill-description', '');
  const [steps, setSteps] = useDraft('settings-skill-steps', '');
  const [error, setError] = useState('');

  const load = useCallback(() => {
    skillsList().then((list) => Array.isArray(list) && setSkills(list), () => {});
  }, []);
  useEffect(load, [load]);

  const add = () => {
    setError('');
    skillSave(name, description, steps).then(
      () => {
        setName('');
        setDescription('');
        setSteps('');
        load();
      },
      (e) => setError(errorText(e)),
    );
  };
  const ready = name.trim() !== '' && description.trim() !== '' && steps.trim() !== '';

  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-0.5">
        <h2 className="text-[13.5px] font-semibold text-primary">Skills</h2>
        <p className="text-[12px] text-muted">
          Playbooks Nolari follows for a kind of job. Add your own below, or just ask Nolari to "save this as a skill". Stored on this PC.
        </p>
      </div>
      {skills.map((s) => (
        <div key={s.name} data-testid="skill" className="rounded-xl border border-default bg-card">
          <div className="flex items-start gap-2 p-3">
            <button
              type="button"
              aria-expanded={expanded === s.name}
              onClick={() => setExpanded((cur) => (cur === s.name ? null : s.name))}
              className="min-w-0 flex-1 text-left"
            >
              <span className="flex items-center gap-2 text-[12.5px] font-medium text-primary">
                {s.name}
                {s.user && <span className="rounded bg-accent-soft px-1.5 text-[10px] font-semibold text-accent">yours</span>}
              </span>
              <span className="block text-[11.5px] text-muted">{s.description}</span>
            </button>
            {s.user && (
              <button
                type="button"
                aria-label={`Delete ${s.name}`}
                title={`Delete ${s.name}`}
                onClick={() => skillDelete(s.name).then(load, load)}
                className="h-7 w-7 shrink-0 rounded-md text-muted hover:bg-hover hover:text-danger"
              >
                ✕
              </button>
            )}
          </div>
          {expanded === s.name && (
            <pre className="mx-3 mb-3 max-h-56 overflow-auto whitespace-pre-wrap rounded-lg bg-tertiary p-2 text-[11.5px] text-secondary">{s.body}</pre>
          )}
        </div>
      ))}
      <div className="flex flex-col gap-2 rounded-xl border border-default bg-card p-3">
        <input value={name} onChange={(e) => setName(e.target.value)} placeholder="Name, e.g. weekly-report" className={`${field} h-8`} />
        <input
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder="When to use it (one line)"
          className={`${field} h-8`}
        />
        <textarea
          value={steps}
          onChange={(e) => setSteps(e.target.value)}
          placeholder={'Steps, e.g.\n1. Open the sales sheet...\n2. ...'}
          className={`${field} min-h-24 py-1.5`}
        />
        {error && <p className="text-[12px] text-danger">{error}</p>}
        <div>
          <SettingsButton disabled={!ready} onClick={add}>
            Add skill
          </SettingsButton>
        </div>
      </div>
    </section>
  );
}
