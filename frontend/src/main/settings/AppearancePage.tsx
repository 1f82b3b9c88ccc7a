// The Appearance page: theme, this window's look and the floating windows' looks.
import { Check, Monitor, Moon, Sun } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { cx } from '../../shortcuts';
import { ToggleSwitch } from '../../ui/controls';
import { useTheme, type ThemePref } from '../../ui/theme';
import { ACCENTS, useWindowLook, type Zoom } from '../look/windowLook';
import { BotDesigner } from './BotDesigner';
import { Card, SettingsSection } from './blocks';
import { Segmented } from './Segmented';
import {
  COPILOT_LOOK_KEYS,
  OCELLA_LOOK_KEY,
  clampFloatingOpacity,
  readCopilotLook,
  readOcellaLook,
  writeCopilotLook,
  writeOcellaLook,
  type FloatingLook,
} from './floatingLooks';

const THEMES: { id: ThemePref; label: string; icon: typeof Sun }[] = [
  { id: 'system', label: 'System', icon: Monitor },
  { id: 'light', label: 'Light', icon: Sun },
  { id: 'dark', label: 'Dark', icon: Moon },
];
export const WINDOW_STYLES = [
  { value: 100, label: 'Solid' },
  { value: 84, label: 'Glass' },
  { value: 62, label: 'Clear' },
];
export const INTERFACE_SIZES: { value: Zoom; label: string }[] = [
  { value: 0.9, label: '90%' },
  { value: 1, label: '100%' },
  { value: 1.1, label: '110%' },
  { value: 1.25, label: '125%' },
];
export const FLOATING_STYLES = [
  { value: 100, label: 'Solid' },
  { value: 72, label: 'Glass' },
  { value: 40, label: 'Clear' },
];

export function blurHint(blurSupported: boolean, opacity: number): string {
  if (!blurSupported) return 'Needs Windows. Here the window is tinted, not frosted.';
  return opacity >= 100 ? 'Used when the window is see-through (Glass or Clear).' : 'Frosts the apps behind the window, like real glass.';
}

function Miniature({ dark }: { dark: boolean }) {
  const bar = dark ? 'rgb(255 255 255 / 0.15)' : 'rgb(0 0 0 / 0.1)';
  return (
    <div className="relative flex h-16 flex-1 overflow-hidden" style={{ background: dark ? '#161616' : '#fff' }}>
      <div className="flex w-[30%] flex-col gap-1 p-1.5" style={{ background: dark ? '#111' : '#f4f4f4' }}>
        {[70, 50, 60].map((w) => (
          <div key={w} className="h-1 rounded-full" style={{ width: `${w}%`, background: bar }} />
        ))}
      </div>
      <div className="flex flex-1 items-end p-1.5">
        <div
          className="h-2.5 w-full rounded"
          style={{ border: `1px solid ${bar}`, background: dark ? '#1f1f1f' : '#fff' }}
        />
      </div>
    </div>
  );
}

export function ThemeThumbnail({ kind }: { kind: ThemePref }) {
  return (
    <div className="flex overflow-hidden rounded-lg border border-default">
      {kind === 'system' ? (
        <>
          <Miniature dark={false} />
          <Miniature dark />
        </>
      ) : (
        <Miniature dark={kind === 'dark'} />
      )}
    </div>
  );
}

export function ThemePicker() {
  const { themePref, setThemePref } = useTheme();
  return (
    <div role="radiogroup" aria-label="Theme" className="grid grid-cols-3 gap-3">
      {THEMES.map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          role="radio"
          aria-checked={themePref === id}
          onClick={() => setThemePref(id)}
          className={cx(
            'flex flex-col gap-2 rounded-xl border p-2 text-left transition-colors',
            themePref === id ? 'border-accent ring-2 ring-accent-soft' : 'border-default hover:bg-hover',
          )}
        >
          <ThemeThumbnail kind={id} />
          <span className="flex items-center gap-1.5 text-[12.5px] font-medium text-primary">
            <Icon size={14} />
            {label}
          </span>
        </button>
      ))}
    </div>
  );
}

function LookRow({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-4 px-4 py-3">
      <div className="min-w-0 flex-1">
        <div className="text-[13px] font-medium text-primary">{title}</div>
        <div className="text-[12px] text-muted">{hint}</div>
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

function Slider({
  name,
  min,
  max,
  value,
  onChange,
}: {
  name: string;
  min: number;
  max: number;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <>
      <input
        type="range"
        min={min}
        max={max}
        step={1}
        value={value}
        aria-label={name}
        onChange={(e) => onChange(Number(e.target.value))}
        className="w-36 accent-[var(--mx-accent)]"
      />
      <span className="w-10 text-right text-[12px] tabular-nums text-secondary">{value}%</span>
    </>
  );
}

export function WindowLookCard() {
  const { look, blurSupported, update } = useWindowLook();
  return (
    <Card className="divide-y divide-[var(--mx-border-soft)]">
      <LookRow title="Window" hint="How see-through Nolari Zuvavez is. Text stays solid.">
        <Segmented
          name="Window style"
          options={WINDOW_STYLES}
          value={WINDOW_STYLES.some((s) => s.value === look.opacity) ? look.opacity : -1}
          onChange={(opacity) => update({ opacity })}
        />
      </LookRow>
      <LookRow title="Opacity" hint="40% shows the most of what is behind the window.">
        <Slider name="Window opacity" min={40} max={100} value={look.opacity} onChange={(opacity) => update({ opacity })} />
      </LookRow>
      <LookRow title="Blur what's behind" hint={blurHint(blurSupported, look.opacity)}>
        <ToggleSwitch label="Blur what's behind" on={look.blur && blurSupported} onChange={(blur) => update({ blur })} />
      </LookRow>
      <LookRow title="Interface size" hint="Text and controls in this window.">
        <Segmented name="Interface size" options={INTERFACE_SIZES} value={look.zoom} onChange={(zoom) => update({ zoom })} />
      </LookRow>
      <LookRow title="Accent colour" hint="Buttons, links, selection and focus rings.">
        <div role="radiogroup" aria-label="Accent colour" className="flex gap-2">
          {ACCENTS.map((a) => (
            <button
              key={a.id}
              type="button"
              role="radio"
              aria-checked={look.accent === a.id}
              aria-label={a.label}
              title={a.label}
              onClick={() => update({ accent: a.id })}
              className={cx(
                'flex h-6 w-6 items-center justify-center rounded-full',
                look.accent === a.id && 'ring-2 ring-[var(--mx-border-strong)] ring-offset-2 ring-offset-[var(--mx-bg-primary)]',
              )}
              style={{ background: a.swatch }}
            >
              {look.accent === a.id && <Check size={14} color="#0d1220" strokeWidth={3} />}
            </button>
          ))}
        </div>
      </LookRow>
    </Card>
  );
}

export function FloatingLookCard({
  title,
  hint,
  look,
  onChange,
}: {
  title: string;
  hint: string;
  look: FloatingLook;
  onChange: (look: FloatingLook) => void;
}) {
  const set = (patch: Partial<FloatingLook>) => onChange({ ...look, ...patch });
  return (
    <Card className="flex flex-col gap-3 px-4 py-3">
      <div>
        <div className="text-[13px] font-medium text-primary">{title}</div>
        <div className="text-[12px] text-muted">{hint}</div>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <Segmented
          name={`${title} style`}
          options={FLOATING_STYLES}
          value={FLOATING_STYLES.some((s) => s.value === look.opacity) ? look.opacity : -1}
          onChange={(opacity) => set({ opacity })}
        />
        <div className="flex items-center gap-2">
          <span className="text-[12px] text-secondary">Opacity</span>
          <Slider
            name={`${title} opacity`}
            min={10}
            max={100}
            value={look.opacity}
            onChange={(v) => set({ opacity: clampFloatingOpacity(v) })}
          />
        </div>
      </div>
      <div className="flex flex-wrap gap-x-6 gap-y-2">
        <label className="flex items-center gap-2 text-[12.5px] text-secondary">
          <ToggleSwitch label="Glass shine" on={look.shine} onChange={(shine) => set({ shine })} />
          Glass shine
        </label>
        <label className="flex items-center gap-2 text-[12.5px] text-secondary">
          <ToggleSwitch label="Readable text when see-through" on={look.halo} onChange={(halo) => set({ halo })} />
          Readable text over a sharp page
        </label>
      </div>
    </Card>
  );
}

export function FloatingLooks() {
  const [ocella, setOcella] = useState<FloatingLook>(readOcellaLook);
  const [copilot, setCopilot] = useState<FloatingLook>(readCopilotLook);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === OCELLA_LOOK_KEY) setOcella(readOcellaLook());
      if (e.key !== null && COPILOT_LOOK_KEYS.includes(e.key)) setCopilot(readCopilotLook());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  return (
    <div className="flex flex-col gap-3">
      <FloatingLookCard
        title="Nolari Ocella look"
        hint="The Ask Nolari panel. Also under the sliders button in its header."
        look={ocella}
        onChange={(look) => {
          setOcella(look);
          writeOcellaLook(look);
        }}
      />
      <FloatingLookCard
        title="Navari bar look"
        hint="The in-call bar. Also in its menu (the ••• button)."
        look={copilot}
        onChange={(look) => {
          setCopilot(look);
          writeCopilotLook(look);
        }}
      />
    </div>
  );
}

export function AppearancePage() {
  return (
    <div className="flex flex-col gap-8">
      <SettingsSection title="Theme" description="System follows your computer's light or dark setting.">
        <ThemePicker />
      </SettingsSection>
      <SettingsSection
        title="This window"
        description="Make Nolari Zuvavez see-through, frost what is behind it, and pick its size and colour."
      >
        <WindowLookCard />
      </SettingsSection>
      <SettingsSection
        title="Bots"
        description="Design each Nolari bot: the one in chat, the Ocella next to your cursor, the Navari in meetings and the helpers. Shape, colour, mood, outfit, light and motion."
      >
        <div data-slot="bot-designer">
          <BotDesigner />
        </div>
      </SettingsSection>
      <SettingsSection
        title="Nolari Ocella and the Navari bar"
        description="They float over other apps. Each also has a Look menu of its own."
      >
        <FloatingLooks />
      </SettingsSection>
    </div>
  );
}
