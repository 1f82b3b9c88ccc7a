// The "models" page: the user's own model on a hosted GPU notebook, its
// tokens, its server and how it answers. Settings save themselves.
import { useCallback, useEffect, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import {
  cx,
  onResearchConfig,
  onResearchProgress,
  researchConfigGet,
  researchConfigSet,
  researchStart,
  researchStatus,
  researchStop,
  researchTest,
  useSubscription,
  type ConfigUpdate,
} from '../../shortcuts';
import { errorText } from '../../ui/errorText';
import { STATE_DOTS, stateDetail, type KaggleModelStatus, type ResearchProgress } from '../model/research';
import { usePolling } from '../usePolling';
import { Card, RadioCards, SettingsButton, SettingSwitchRow, type RadioCardOption } from './blocks';
import { useDelayedSave } from './useDelayedSave';
import type { ResearchTest } from '../../shortcuts';

export const MODEL_STATUS_EVERY_MS = 15_000;

const PRESETS: RadioCardOption<string>[] = [
  { value: 'quality', title: 'Quality - 27B', hint: 'The strongest answers, about 10 words a second. Best for hard questions.' },
  {
    value: 'fast',
    title: 'Fast - 35B mixture-of-experts',
    hint: 'Only ~3B parameters work per word, so it answers much faster. A little less sharp.',
  },
];

const CONTEXT_SIZES = [
  { value: 0, label: 'Automatic (32k on two GPUs)' },
  { value: 4096, label: '4k (fastest)' },
  { value: 8192, label: '8k' },
  { value: 16384, label: '16k' },
  { value: 32768, label: '32k (slowest, most memory)' },
];

const STATE_LABELS: Record<string, string> = { off: 'Asleep', starting: 'Starting…', ready: 'Ready', error: 'Problem' };

const restartNote = 'Applies the next time the model starts (Stop it, then Start).';

type Busy = '' | 'token' | 'test' | 'start' | 'stop';
type Update = ConfigUpdate;

// A number field's entry as saved: empty or unreadable gives `fallback`.
export function numberEntry(text: string, fallback: number, zeroIsEmpty = false): number {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n) || (zeroIsEmpty && n === 0)) return fallback;
  return n;
}

const input =
  'h-8 rounded-lg border border-default bg-primary px-2.5 text-[12.5px] text-primary placeholder:text-muted focus:border-focus focus:outline-none';

export function SettingSlider({
  label,
  hint,
  min,
  max,
  step,
  value,
  onChange,
}: {
  label: string;
  hint: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <label className="flex flex-col gap-1">
      <span className="flex items-baseline justify-between gap-3">
        <span className="text-[12.5px] text-primary">
          {label} <span className="text-[11px] text-muted">- {hint}</span>
        </span>
        <span className="font-mono text-[12px] text-secondary">{value.toFixed(2)}</span>
      </span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
        className="accent-[var(--mx-accent)]"
      />
    </label>
  );
}

function Titled({ title, note, children }: { title: ReactNode; note?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-[12.5px] text-primary">{title}</span>
      {note && <span className="text-[11.5px] text-muted">{note}</span>}
      {children}
    </div>
  );
}

// While a field has the focus it shows what is typed, whatever answer arrives;
// after the blur it shows what was saved.
function useKeptText(saved: string, onChange: (text: string) => void) {
  const [typed, setTyped] = useState<string | null>(null);
  return {
    value: typed ?? saved,
    onFocus: () => setTyped(saved),
    onBlur: () => setTyped(null),
    onChange: (e: ChangeEvent<HTMLInputElement>) => {
      setTyped(e.target.value);
      onChange(e.target.value);
    },
  };
}

function KeptInput({ label, value, onChange, placeholder }: { label: string; value: string; onChange: (text: string) => void; placeholder?: string }) {
  return <input aria-label={label} placeholder={placeholder} className={input} {...useKeptText(value, onChange)} />;
}

function NumberField({
  title,
  note,
  min,
  max,
  step,
  value,
  onChange,
}: {
  title: string;
  note?: string;
  min: number;
  max: number;
  step?: number;
  value: number;
  onChange: (text: string) => void;
}) {
  return (
    <Titled title={title} note={note}>
      <input
        type="number"
        aria-label={title}
        min={min}
        max={max}
        step={step}
        {...useKeptText(String(value), onChange)}
        className={cx(input, 'w-32')}
      />
    </Titled>
  );
}

export function MyModelPage() {
  const [config, setConfig] = useState<KaggleModelStatus | null>(null);
  const [status, setStatus] = useState<ResearchProgress | null>(null);
  const [testResult, setTestResult] = useState<ResearchTest | null>(null);
  const [kaggleTokenInput, setKaggleTokenInput] = useState('');
  const [hfTokenInput, setHfTokenInput] = useState('');
  const [busy, setBusy] = useState<Busy>('');
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [instructions, setInstructions] = useState('');
  const pending = useRef<Update>({});

  useEffect(() => {
    let alive = true;
    researchConfigGet().then((c) => {
      if (!alive || !c) return;
      setConfig(c);
      setInstructions(c.system_prompt ?? '');
    }, () => {});
    return () => {
      alive = false;
    };
  }, []);
  const loadStatus = useCallback(() => {
    researchStatus().then((s) => s && setStatus(s), () => {});
  }, []);
  usePolling(loadStatus, MODEL_STATUS_EVERY_MS);
  useSubscription<ResearchProgress>(onResearchProgress, (s) => s && setStatus(s));
  // Edits not yet answered (waiting or on their way) stay over any answer that arrives.
  const sent = useRef<Update>({});
  const inFlight = useRef(0);
  const withEdits = (c: KaggleModelStatus) => ({ ...c, ...sent.current, ...pending.current }) as KaggleModelStatus;
  useSubscription<KaggleModelStatus>(onResearchConfig, (c) => c && setConfig(withEdits(c)));

  const sendPending = useDelayedSave<null>(() => {
    const update = pending.current;
    pending.current = {};
    sent.current = { ...sent.current, ...update };
    inFlight.current++;
    // The last answer holds every edit sent before it.
    const done = () => {
      if (--inFlight.current === 0) sent.current = {};
    };
    researchConfigSet(update).then(
      (c) => {
        done();
        setConfig(withEdits(c));
        setSaved(true);
      },
      (e) => {
        done();
        setError(errorText(e));
      },
    );
  });

  const autosave = (fields: Update) => {
    setConfig((c) => (c ? ({ ...c, ...fields } as KaggleModelStatus) : c));
    setSaved(false);
    setError(null);
    pending.current = { ...pending.current, ...fields };
    sendPending(null);
  };

  const saveToken = async (field: 'kaggle_token' | 'hf_token', value: string) => {
    setBusy('token');
    setError(null);
    try {
      setConfig(await researchConfigSet({ [field]: value }));
      (field === 'kaggle_token' ? setKaggleTokenInput : setHfTokenInput)('');
      setSaved(true);
      if (field === 'kaggle_token' && value !== '') setTestResult(await researchTest());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy('');
    }
  };

  const runAction = async (action: 'test' | 'start' | 'stop') => {
    setBusy(action);
    setError(null);
    try {
      if (action === 'test') setTestResult(await researchTest());
      else setStatus(await (action === 'start' ? researchStart() : researchStop()));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy('');
    }
  };

  const chooseChatModel = (value: string) => {
    setError(null);
    researchConfigSet({ chat_model: value }).then(setConfig, (e) => setError(errorText(e)));
  };

  const state = status?.state ?? 'off';
  const detail = stateDetail(status);
  const hasToken = config?.has_kaggle_token ?? false;
  const log = status?.log ?? [];

  return (
    <section className="flex flex-col gap-4">
      <div className="flex items-start justify-between gap-3">
        <div className="flex flex-col gap-0.5">
          <h2 className="text-[13.5px] font-semibold text-primary">My AI model</h2>
          <p className="text-[12px] text-muted">
            Your own uncensored model on a free Kaggle GPU, started from here and usable in the <b>My AI</b> chat and by Nolari's agent. The
            GPU only runs while you use it; it sleeps by itself when idle.
          </p>
        </div>
        <span aria-live="polite" className="shrink-0 text-[12px] text-muted">
          {saved ? 'Saved' : ''}
        </span>
      </div>
      {config && (
        <>
          <SettingSwitchRow
            title="Use my own AI model"
            hint="The master switch. Off: no chat, no auto-start, and Nolari's agent will not see the tool."
            on={config.enabled}
            onChange={(on) => autosave({ enabled: on })}
          />
          <div
            data-testid="model-settings"
            aria-disabled={!config.enabled || undefined}
            className={cx('flex flex-col gap-4', !config.enabled && 'pointer-events-none opacity-50')}
          >
            <Card className="flex flex-col gap-2 p-3">
              <span className="text-[12.5px] font-semibold text-primary">Connect your Kaggle account</span>
              <span className="text-[11.5px] text-muted">
                Make a token at kaggle.com -&gt; Settings -&gt; API -&gt; <i>Create new token</i> and paste it. It stays on this PC (never
                in the app's code) and is only used to start your private model notebook.
              </span>
              <div className="flex gap-2">
                <input
                  type="password"
                  aria-label="Kaggle API token"
                  value={kaggleTokenInput}
                  onChange={(e) => setKaggleTokenInput(e.target.value)}
                  placeholder={
                    hasToken ? `Token saved (${config.kaggle_token_hint}) - paste a new one to replace it` : 'Paste your Kaggle API token (KGAT_…)'
                  }
                  className={cx(input, 'min-w-0 flex-1')}
                />
                <SettingsButton disabled={kaggleTokenInput.trim() === '' || busy === 'token'} onClick={() => void saveToken('kaggle_token', kaggleTokenInput)}>
                  Save
                </SettingsButton>
                {hasToken && (
                  <SettingsButton danger onClick={() => void saveToken('kaggle_token', '')}>
                    Remove
                  </SettingsButton>
                )}
              </div>
              <Titled title="Kaggle username">
                <KeptInput
                  label="Kaggle username"
                  value={config.kaggle_username}
                  placeholder="found automatically"
                  onChange={(kaggle_username) => autosave({ kaggle_username })}
                />
              </Titled>
            </Card>
            <Card className="flex flex-col gap-2 p-3">
              <div className="flex flex-wrap items-center gap-3">
                <span className="flex items-center gap-2 text-[12.5px] text-primary" data-testid="server-state">
                  <span className={cx('h-2 w-2 rounded-full', STATE_DOTS[state])} />
                  {STATE_LABELS[state] ?? state}
                  {detail && <span className="text-muted">{detail}</span>}
                </span>
                <span className="ml-auto flex gap-2">
                  <SettingsButton disabled={!hasToken || busy === 'test'} onClick={() => void runAction('test')}>
                    {busy === 'test' ? 'Testing…' : 'Test connection'}
                  </SettingsButton>
                  {state === 'ready' || state === 'starting' ? (
                    <SettingsButton disabled={busy === 'stop'} onClick={() => void runAction('stop')}>
                      {state === 'starting' ? 'Cancel' : 'Stop'}
                    </SettingsButton>
                  ) : (
                    <SettingsButton disabled={!hasToken || busy === 'start'} onClick={() => void runAction('start')}>
                      Start
                    </SettingsButton>
                  )}
                </span>
              </div>
              {state !== 'ready' && status?.message && <p className="text-[12px] text-muted">{status.message}</p>}
              {testResult && <p className={cx('text-[12px]', testResult.token_ok ? 'text-secondary' : 'text-danger')}>{testResult.message}</p>}
              {state === 'starting' && log.length > 0 && (
                <pre data-testid="start-log" className="max-h-40 overflow-auto rounded-lg bg-tertiary p-2 font-mono text-[11px] text-secondary">
                  {log.slice(-8).join('\n')}
                </pre>
              )}
            </Card>
            <Card className="flex flex-col gap-2 p-3">
              <span className="text-[12.5px] font-semibold text-primary">Answer the main chat and agent with</span>
              <span className="text-[11.5px] text-muted">
                Also in the chat box's model menu. The Ask Nolari overlay, the meeting Navari and browser hand-offs always use Gemini, because they
                need to read screenshots.
              </span>
              <RadioCards
                label="Model for the main chat"
                className="sm:grid-cols-2"
                value={config.chat_model}
                onPick={chooseChatModel}
                options={[
                  { value: 'gemini', title: 'Gemini', hint: 'Through Nolari Vantor. Fast, sees your screen.' },
                  { value: 'my_ai', title: 'My AI', hint: 'Your Kaggle model. Text-only, no screenshots.', disabled: !hasToken },
                ]}
              />
            </Card>
            <SettingSwitchRow
              title="Let Nolari's agent use it"
              hint="The agent can ask your model a question as a tool (second opinions, answers the hosted model hedges on)."
              on={config.agent_tool}
              onChange={(on) => autosave({ agent_tool: on })}
            />
            <SettingSwitchRow
              title="Start it automatically when needed"
              hint="If it is asleep when you chat or the agent asks, start it and wait (first start ~8-10 min). Off: you press Start yourself."
              on={config.auto_start}
              onChange={(on) => autosave({ auto_start: on })}
            />
            <SettingSwitchRow
              title="Let it think before answering"
              hint="Better on hard problems, slower to the first word. Off is fast. You can also flip this per chat."
              on={config.thinking}
              onChange={(on) => autosave({ thinking: on })}
            />
            <Card className="flex flex-col gap-2 p-3">
              <span className="text-[12.5px] font-semibold text-primary">
                Model <span className="text-[11px] font-normal text-muted">- {restartNote}</span>
              </span>
              <RadioCards label="Model" className="sm:grid-cols-2" value={config.preset} onPick={(preset) => autosave({ preset })} options={PRESETS} />
            </Card>
            <Card className="flex flex-col gap-3 p-3">
              <span className="text-[12.5px] font-semibold text-primary">How it answers</span>
              <SettingSlider
                label="Creativity (temperature)"
                hint="Low = focused and repeatable, high = varied."
                min={0}
                max={2}
                step={0.05}
                value={config.temperature}
                onChange={(temperature) => autosave({ temperature })}
              />
              <SettingSlider
                label="Word choice (top-p)"
                hint="Lower keeps it to the likeliest words."
                min={0.05}
                max={1}
                step={0.05}
                value={config.top_p}
                onChange={(top_p) => autosave({ top_p })}
              />
              <NumberField
                title="Longest answer"
                note="In tokens (about ¾ of a word each). 0 = no limit."
                min={0}
                max={16384}
                step={64}
                value={config.max_answer_tokens}
                onChange={(text) => autosave({ max_answer_tokens: numberEntry(text, 0) })}
              />
              <Titled title="Memory of the conversation" note={`Context size. Bigger remembers more, runs slower. ${restartNote}`}>
                <select
                  aria-label="Memory of the conversation"
                  value={config.context_tokens}
                  onChange={(e) => autosave({ context_tokens: Number(e.target.value) })}
                  className={cx(input, 'w-64')}
                >
                  {CONTEXT_SIZES.map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </Titled>
              <Titled
                title={
                  <>
                    Standing instructions <span className="text-[11px] text-muted">- sent with every question unless a chat sets its own</span>
                  </>
                }
              >
                <textarea
                  aria-label="Standing instructions"
                  rows={3}
                  maxLength={4000}
                  value={instructions}
                  placeholder="e.g. You are a blunt senior engineer. Answer directly, show your reasoning, no disclaimers."
                  onChange={(e) => {
                    setInstructions(e.target.value);
                    autosave({ system_prompt: e.target.value });
                  }}
                  className="resize-y rounded-lg border border-default bg-primary px-2.5 py-1.5 text-[12.5px] text-primary placeholder:text-muted focus:border-focus focus:outline-none"
                />
              </Titled>
            </Card>
            <Card className="flex flex-col gap-3 p-3">
              <span className="text-[12.5px] font-semibold text-primary">
                Saving your GPU hours <span className="text-[11px] font-normal text-muted">- {restartNote}</span>
              </span>
              <NumberField
                title="Sleep after"
                note="Minutes without a question (5-240). Kaggle gives about 30 GPU hours a week."
                min={5}
                max={240}
                value={config.idle_minutes}
                onChange={(text) => autosave({ idle_minutes: numberEntry(text, 45, true) })}
              />
              <details className="flex flex-col gap-3">
                <summary className="cursor-pointer text-[12.5px] text-secondary">Advanced</summary>
                <div className="mt-2 flex flex-col gap-3">
                  <NumberField
                    title="Longest session (minutes)"
                    min={15}
                    max={720}
                    value={config.max_minutes}
                    onChange={(text) => autosave({ max_minutes: numberEntry(text, 240, true) })}
                  />
                  <Titled title="Notebook name on Kaggle">
                    <KeptInput label="Notebook name on Kaggle" value={config.kernel_slug} onChange={(kernel_slug) => autosave({ kernel_slug })} />
                  </Titled>
                  <Titled
                    title={
                      <>
                        Hugging Face token <span className="text-[11px] text-muted">- optional, only for gated or private models</span>
                      </>
                    }
                  >
                    <div className="flex gap-2">
                      <input
                        type="password"
                        aria-label="Hugging Face token"
                        value={hfTokenInput}
                        onChange={(e) => setHfTokenInput(e.target.value)}
                        placeholder={config.has_hf_token ? 'Token saved - paste a new one to replace it' : 'hf_…'}
                        className={cx(input, 'min-w-0 flex-1')}
                      />
                      <SettingsButton disabled={hfTokenInput.trim() === ''} onClick={() => void saveToken('hf_token', hfTokenInput)}>
                        Save
                      </SettingsButton>
                      {config.has_hf_token && (
                        <SettingsButton danger onClick={() => void saveToken('hf_token', '')}>
                          Remove
                        </SettingsButton>
                      )}
                    </div>
                  </Titled>
                </div>
              </details>
            </Card>
          </div>
          {error && <p className="text-[12px] text-danger">{error}</p>}
        </>
      )}
    </section>
  );
}
