// The "agent" page: the guard every tool call passes, and the agent's
// background jobs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { agentJobOutput, agentJobsList, agentJobStop, cx, guardBoundary, guardGet, guardSet } from '../../shortcuts';
import { errorText } from '../../ui/errorText';
import { usePolling } from '../usePolling';
import { Card, RadioCards, SettingsButton, SettingsSection, type RadioCardOption } from './blocks';
import { useDelayedSave } from './useDelayedSave';

import type { GuardConfig, HookCfg } from '../../shortcuts';
import type { JobInfo } from '../../shortcuts';
export type { JobInfo };
export type { GuardConfig, HookCfg };

const DEFAULT_GUARD: GuardConfig = { mode: 'standard', deny: [], allow: [], pre_tool: [], post_tool: [], unrestricted: false };

const MODES: RadioCardOption<string>[] = [
  {
    value: 'standard',
    title: 'Standard',
    hint: 'Nolari works on its own and asks before anything sensitive. Genuinely destructive commands are always refused.',
  },
  {
    value: 'approve',
    title: 'Ask before changes',
    hint: 'You get an Allow / Deny prompt before every file write, edit, delete, download, command that changes something, background job or MCP tool.',
  },
  {
    value: 'read_only',
    title: 'Read-only',
    hint: 'Nolari can look, search and read but cannot change a file, run a modifying command or drive the screen. Good for exploring a codebase safely.',
  },
];

const NEW_HOOK_TOOLS = 'run_command|edit_file|write_file';

export const patternList = (text: string) =>
  text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');

type SaveState = 'idle' | 'saving' | 'saved' | 'error';

export function AgentSafetyPage() {
  return (
    <div className="flex flex-col gap-8">
      <GuardSection />
      <JobsSection />
    </div>
  );
}

export function GuardSection() {
  const [config, setConfig] = useState<GuardConfig>(DEFAULT_GUARD);
  // Until the stored rules are known every control is off, so an early click
  // cannot save the defaults over them.
  const [loaded, setLoaded] = useState(false);
  const [denyText, setDenyText] = useState('');
  const [allowText, setAllowText] = useState('');
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    guardGet().then(
      (c) => {
        if (!alive || !c) return;
        const whole = { ...DEFAULT_GUARD, ...c };
        setConfig(whole);
        setDenyText(whole.deny.join('\n'));
        setAllowText(whole.allow.join('\n'));
        setLoaded(true);
      },
      // The rules could not be read: the controls stay off and say why.
      (e) => alive && setError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, []);

  // Only the answer to the newest save speaks: "Saved" while a newer one waits would be wrong.
  const saves = useRef(0);
  const send = useDelayedSave<GuardConfig>((c) => {
    const mine = saves.current;
    guardSet(c).then(
      () => mine === saves.current && setSaveState('saved'),
      (e) => {
        if (mine !== saves.current) return;
        setSaveState('error');
        setError(errorText(e));
      },
    );
  });

  const save = (next: GuardConfig) => {
    saves.current++;
    setConfig(next);
    setSaveState('saving');
    setError(null);
    send(next);
  };

  const hooksOf = (key: 'pre_tool' | 'post_tool') => ({
    hooks: config[key],
    onAdd: () => save({ ...config, [key]: [...config[key], { tool: NEW_HOOK_TOOLS, command: '' }] }),
    onChange: (i: number, field: 'tool' | 'command', value: string) =>
      save({ ...config, [key]: config[key].map((h, j) => (j === i ? { ...h, [field]: value } : h)) }),
    onRemove: (i: number) => save({ ...config, [key]: config[key].filter((_, j) => j !== i) }),
  });

  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-3">
        <div className="flex flex-col gap-0.5">
          <h2 className="text-[13.5px] font-semibold text-primary">Agent safety</h2>
          <p className="text-[12px] text-muted">What Nolari may do without asking. Applies to every run, including its sub-agents.</p>
        </div>
        <span aria-live="polite" className="shrink-0 text-[12px] text-muted">
          {saveState === 'saving' ? 'Saving…' : saveState === 'saved' ? 'Saved' : ''}
        </span>
      </div>
      <RadioCards
        label="Approval mode"
        value={config.mode}
        options={MODES}
        onPick={(mode) => save({ ...config, mode })}
        disabled={!loaded}
        className="sm:grid-cols-3"
      />
      <UnrestrictedCard
        on={config.unrestricted}
        disabled={!loaded}
        confirming={confirming}
        onConfirming={setConfirming}
        onSet={(on) => {
          setConfirming(false);
          save({ ...config, unrestricted: on });
        }}
      />
      <BoundaryLine />
      <PatternBox
        title="Always block"
        hint="One pattern per line, matched against the command, file path or URL. * matches anything. Prefix with a tool and a colon to limit it to that tool."
        placeholder={'git push*\n*.env\nrun_command:Remove-Item*'}
        value={denyText}
        disabled={!loaded}
        onChange={(text) => {
          setDenyText(text);
          save({ ...config, deny: patternList(text) });
        }}
      />
      <PatternBox
        title="Never ask about"
        hint="In “Ask before changes” mode these skip the prompt. Same pattern format."
        placeholder={'git status\nnpm test*\nnpm run build'}
        value={allowText}
        disabled={!loaded}
        onChange={(text) => {
          setAllowText(text);
          save({ ...config, allow: patternList(text) });
        }}
      />
      <HookList
        title="Before a tool runs"
        hint="A command run before the tool. Exit code 2 blocks the call and its message goes to Nolari. The call arrives on stdin as JSON (also in NOLARI_TOOL and NOLARI_ARGS)."
        disabled={!loaded}
        {...hooksOf('pre_tool')}
      />
      <HookList
        title="After a tool runs"
        hint="A command run after the tool succeeds - run the tests after an edit, log what happened. Whatever it prints is shown to Nolari."
        disabled={!loaded}
        {...hooksOf('post_tool')}
      />
      {error && <p className="text-[12px] text-danger">{error}</p>}
    </section>
  );
}

// Said where the kernel offers no boundary around the agent's commands.
function BoundaryLine() {
  const [contained, setContained] = useState(true);
  useEffect(() => {
    let live = true;
    guardBoundary()
      .then((b) => live && setContained(b.contained))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  if (contained) return null;
  return (
    <p data-testid="no-boundary" className="text-[11.5px] text-muted">
      Commands run without the kernel boundary on this computer: Nolari Zuvavez asks before running programs it does not know.
    </p>
  );
}

function UnrestrictedCard({
  on,
  disabled,
  confirming,
  onConfirming,
  onSet,
}: {
  on: boolean;
  disabled: boolean;
  confirming: boolean;
  onConfirming: (open: boolean) => void;
  onSet: (on: boolean) => void;
}) {
  return (
    <div
      data-testid="unrestricted"
      className={cx('flex flex-col gap-2 rounded-xl border p-3', on ? 'border-danger bg-danger-soft' : 'border-default bg-card')}
    >
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <span className="text-[12.5px] font-semibold text-primary">Unrestricted commands (research)</span>
          {on && <span className="rounded bg-danger px-1.5 text-[10px] font-bold text-white">ON</span>}
        </div>
        {on ? (
          <SettingsButton danger disabled={disabled} onClick={() => onSet(false)}>
            Turn off
          </SettingsButton>
        ) : (
          !confirming && (
            <SettingsButton disabled={disabled} onClick={() => onConfirming(true)}>
              Turn on…
            </SettingsButton>
          )
        )}
      </div>
      <p className="text-[11.5px] text-muted">
        {on
          ? 'Nolari runs any command it decides to run - formatting a disk, deleting folders, force-pushing, piping a download into a shell - without asking. Your "Always block" rules, Read-only mode and the research sub-agents\' limits still apply.'
          : 'Recommended off. Normally Nolari refuses catastrophic commands (formatting a disk, deleting backups, rm -rf /) and asks you first about risky ones (force-push, piping a download into a shell, deleting a folder tree by path, registry or firewall edits, publishing, uninstalling). Turn this on for security research or full-trust automation.'}
      </p>
      {!on && confirming && (
        <div role="alert" className="flex flex-col gap-2 rounded-lg border border-danger p-2.5">
          <p className="text-[12px] text-danger">
            With this on, a mistaken or manipulated command can erase files, disks or backups on this PC and nothing will stop it. Use it
            only on a machine and data you can afford to lose, or inside a throwaway VM. You can turn it off again at any time.
          </p>
          <div className="flex gap-2">
            <SettingsButton danger disabled={disabled} onClick={() => onSet(true)}>
              I understand - turn it on
            </SettingsButton>
            <SettingsButton onClick={() => onConfirming(false)}>Cancel</SettingsButton>
          </div>
        </div>
      )}
    </div>
  );
}

export function PatternBox({
  title,
  hint,
  placeholder,
  value,
  onChange,
  disabled = false,
}: {
  title: string;
  hint: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  disabled?: boolean;
}) {
  return (
    <Card className="flex flex-col gap-1.5 p-3">
      <span className="text-[12.5px] font-semibold text-primary">{title}</span>
      <span className="text-[11.5px] text-muted">{hint}</span>
      <textarea
        aria-label={title}
        rows={3}
        spellCheck={false}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        className="resize-y rounded-lg border border-default bg-primary px-2.5 py-1.5 font-mono text-[12px] text-primary placeholder:text-muted focus:border-focus focus:outline-none disabled:opacity-50"
      />
    </Card>
  );
}

export function HookList({
  title,
  hint,
  hooks,
  onAdd,
  onChange,
  onRemove,
  disabled = false,
}: {
  title: string;
  hint: string;
  hooks: HookCfg[];
  onAdd: () => void;
  onChange: (index: number, field: 'tool' | 'command', value: string) => void;
  onRemove: (index: number) => void;
  disabled?: boolean;
}) {
  const field =
    'h-8 rounded-lg border border-default bg-primary px-2.5 font-mono text-[12px] text-primary placeholder:text-muted focus:border-focus focus:outline-none disabled:opacity-50';
  return (
    <Card className="flex flex-col gap-1.5 p-3" >
      <div className="flex items-center justify-between gap-3">
        <span className="text-[12.5px] font-semibold text-primary">{title}</span>
        <SettingsButton disabled={disabled} onClick={onAdd}>
          Add hook
        </SettingsButton>
      </div>
      <span className="text-[11.5px] text-muted">{hint}</span>
      {hooks.map((h, i) => (
        <div key={i} className="flex items-center gap-2" data-testid="hook-row">
          <input
            aria-label="Tools this hook applies to"
            placeholder="* or run_command|edit_file"
            value={h.tool}
            disabled={disabled}
            onChange={(e) => onChange(i, 'tool', e.target.value)}
            className={cx(field, 'w-[176px] shrink-0')}
          />
          <input
            aria-label="Hook command"
            placeholder="npx prettier --check ."
            value={h.command}
            disabled={disabled}
            onChange={(e) => onChange(i, 'command', e.target.value)}
            className={cx(field, 'min-w-0 flex-1')}
          />
          <button
            type="button"
            aria-label="Remove hook"
            title="Remove hook"
            disabled={disabled}
            onClick={() => onRemove(i)}
            className="h-7 w-7 shrink-0 rounded-md text-muted hover:bg-hover hover:text-danger disabled:opacity-40"
          >
            ✕
          </button>
        </div>
      ))}
    </Card>
  );
}

// ---- background jobs -------------------------------------------------------

export const JOBS_EVERY_MS = 2000;
export const OUTPUT_EVERY_MS = 1500;

export function formatJobDuration(s: number): string {
  if (s < 90) return `${s}s`;
  if (s < 5400) return `${Math.round(s / 60)}m`;
  return `${(s / 3600).toFixed(1)}h`;
}

export function JobsSection() {
  const [jobs, setJobs] = useState<JobInfo[]>([]);
  const [openJob, setOpenJob] = useState<string | null>(null);
  const [output, setOutput] = useState('');
  // A late answer for a job that is no longer open is dropped.
  const shownJob = useRef<string | null>(null);
  shownJob.current = openJob;

  const loadJobs = useCallback(() => {
    agentJobsList().then((list) => Array.isArray(list) && setJobs(list), () => {});
  }, []);
  usePolling(loadJobs, JOBS_EVERY_MS);

  usePolling(
    () => {
      if (!openJob) return;
      const id = openJob;
      agentJobOutput(id).then(
        (text) => shownJob.current === id && setOutput(typeof text === 'string' ? text : ''),
        () => shownJob.current === id && setOutput(''),
      );
    },
    OUTPUT_EVERY_MS,
    openJob !== null,
    openJob,
  );

  const running = jobs.filter((j) => j.running).length;
  const toggle = (id: string) => {
    setOutput('');
    setOpenJob((cur) => (cur === id ? null : id));
  };

  return (
    <SettingsSection
      title="Background jobs"
      description={`Servers, watchers and long builds Nolari started for you${running > 0 ? ` - ${running} running` : ''}. They all end when you quit Nolari Zuvavez.`}
    >
      {jobs.length === 0 ? (
        <Card className="p-3 text-[12px] text-muted">
          Nothing running. Ask Nolari to “start the dev server and tell me when it is ready” and it shows up here.
        </Card>
      ) : (
        jobs.map((j) => (
          <Card key={j.job_id} className="flex flex-col gap-2 p-3">
            <div className="flex items-center gap-3" data-testid="job">
              <span
                role="img"
                aria-label={j.running ? 'running' : 'exited'}
                className={cx(
                  'h-2 w-2 shrink-0 rounded-full',
                  j.running ? 'bg-success' : j.exit_code === 0 ? 'bg-[var(--mx-text-muted)]' : 'bg-danger',
                )}
              />
              <button type="button" aria-expanded={openJob === j.job_id} onClick={() => toggle(j.job_id)} className="min-w-0 flex-1 text-left">
                <span className="block text-[12.5px] font-medium text-primary">{j.name}</span>
                <span className="block truncate font-mono text-[11.5px] text-muted">{j.command}</span>
              </button>
              <span className="shrink-0 text-[12px] text-muted">
                {j.running ? formatJobDuration(j.seconds) : `exit ${j.exit_code ?? '?'}`}
              </span>
              {j.running && (
                <SettingsButton danger onClick={() => agentJobStop(j.job_id).then(loadJobs, loadJobs)}>
                  Stop
                </SettingsButton>
              )}
            </div>
            {openJob === j.job_id && (
              <pre data-testid="job-output" className="max-h-64 overflow-auto whitespace-pre-wrap rounded-lg bg-tertiary p-2 font-mono text-[11.5px] text-secondary">
                {output || '(no output yet)'}
              </pre>
            )}
          </Card>
        ))
      )}
    </SettingsSection>
  );
}
