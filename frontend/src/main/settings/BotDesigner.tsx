// The Appearance page's bot designer: one tab per bot role, a live preview,
// and every part of the role's look.
import { ChevronDown, Plus } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import {
  BOT_MOODS,
  BOT_ROLES,
  BOT_SHAPES,
  BOT_SIZES,
  BOT_SWATCHES,
  BOT_TUNING,
  BotAvatar,
  defaultBotStyle,
  useBotStyle,
  type BotRole,
  type BotStyle,
  type BotTuning,
} from '../../ocellaBot';
import { cx } from '../../shortcuts';
import { ToggleSwitch } from '../../ui/controls';
import { Card } from './blocks';
import { Segmented } from './Segmented';
import { useBotDesigner } from './useBotDesigner';

const FINISHES = [
  { value: 'fabric', label: 'Plush' },
  { value: 'plastic', label: 'Glossy' },
  { value: 'crisp', label: 'Crisp' },
  { value: 'smooth', label: 'Soft' },
  { value: 'flat', label: 'Flat' },
] as const;
const FACES = [
  { value: 'eyes', label: 'Eyes' },
  { value: 'mouth', label: 'Eyes + mouth' },
] as const;
const HATS = [
  { value: 'none', label: 'None' },
  { value: 'beanie', label: 'Beanie' },
  { value: 'beret', label: 'Beret' },
  { value: 'party', label: 'Party' },
  { value: 'crown', label: 'Crown' },
] as const;
const GLASSES = [
  { value: 'none', label: 'None' },
  { value: 'round', label: 'Round' },
  { value: 'square', label: 'Square' },
  { value: 'shades', label: 'Shades' },
] as const;
const SIZES = [
  { value: 's', label: 'Small' },
  { value: 'm', label: 'Medium' },
  { value: 'l', label: 'Large' },
] as const;
const PREVIEW = [
  { value: 'idle', label: 'Waiting' },
  { value: 'working', label: 'Working' },
] as const;

const AUTO_INK = '#1b2540';

export function FieldLabel({ children }: { children: ReactNode }) {
  return <div className="mb-1 text-[11.5px] font-medium text-muted">{children}</div>;
}

function BotRoleTab({ role, label, hint, selected, onSelect }: { role: BotRole; label: string; hint: string; selected: boolean; onSelect: () => void }) {
  const style = useBotStyle(role);
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      title={hint}
      onClick={onSelect}
      className={cx(
        'inline-flex h-8 items-center gap-1.5 rounded-lg px-2.5 text-[12.5px] font-medium transition-colors',
        selected ? 'bg-elevated text-primary shadow-sm' : 'text-secondary hover:text-primary',
      )}
    >
      <BotAvatar style={style} size={20} paused interactive={false} />
      {label}
    </button>
  );
}

export function ColourChoice({ value, auto, onChange }: { value: string; auto: string; onChange: (hex: string) => void }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      {BOT_SWATCHES.map((hex) => {
        const marked = hex.toLowerCase() === value.toLowerCase();
        return (
          <button
            key={hex || 'auto'}
            type="button"
            aria-label={hex ? `Colour ${hex}` : "The shape's own colour"}
            title={hex ? `Colour ${hex}` : "The shape's own colour"}
            aria-pressed={marked}
            onClick={() => onChange(hex)}
            className={cx(
              'flex h-6 w-6 items-center justify-center rounded-full text-[10px] font-bold text-[#0d1220]',
              marked && 'ring-2 ring-[var(--mx-border-strong)] ring-offset-2 ring-offset-[var(--mx-bg-primary)]',
            )}
            style={{ background: hex || auto }}
          >
            {!hex && 'A'}
          </button>
        );
      })}
      <button
        type="button"
        title="Any colour"
        aria-label="Any colour"
        onClick={() => picker.current?.click()}
        className="flex h-6 w-6 items-center justify-center rounded-full border border-dashed border-[var(--mx-border-strong)] text-secondary"
      >
        <Plus size={12} />
      </button>
      <input
        ref={picker}
        type="color"
        aria-label="Pick any colour"
        value={(value || auto).toLowerCase()}
        onChange={(e) => onChange(e.target.value)}
        className="sr-only"
      />
    </div>
  );
}

function ColourField({ label, title, value, clearable, onChange }: { label: string; title: string; value: string; clearable?: boolean; onChange: (hex: string) => void }) {
  const auto = clearable && !value;
  return (
    <div title={title}>
      <FieldLabel>{label}</FieldLabel>
      <div className="flex items-center gap-2">
        <input
          type="color"
          aria-label={label}
          value={(value || AUTO_INK).toLowerCase()}
          onChange={(e) => onChange(e.target.value)}
          className={cx('h-7 w-10 cursor-pointer rounded border border-default bg-transparent', auto && 'opacity-50')}
        />
        {auto && <span className="text-[12px] text-muted">Auto</span>}
        {clearable && value && (
          <button type="button" onClick={() => onChange('')} className="text-[12px] text-accent hover:underline">
            Auto
          </button>
        )}
      </div>
    </div>
  );
}

function LabelledSwitch({ label, title, on, onChange }: { label: string; title?: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex items-center gap-2 text-[12.5px] text-secondary" title={title}>
      <ToggleSwitch label={label} on={on} onChange={onChange} />
      {label}
    </label>
  );
}

export function formatTuning(value: number, t: BotTuning): string {
  return `${t.step >= 1 ? Math.round(value) : value.toFixed(2)}${t.unit ?? ''}`;
}

function AdvancedSlider({ t, value, disabled, onChange }: { t: BotTuning; value: number | undefined; disabled: boolean; onChange: (v: number | undefined) => void }) {
  const shown = value ?? t.def;
  const unset = value === undefined;
  return (
    <div className="flex items-center gap-3">
      <span className="w-28 shrink-0 text-[12px] text-secondary">{t.label}</span>
      <input
        type="range"
        min={t.min}
        max={t.max}
        step={t.step}
        value={shown}
        disabled={disabled}
        aria-label={t.label}
        onChange={(e) => onChange(Number(e.target.value))}
        className="min-w-0 flex-1 accent-[var(--mx-accent)]"
      />
      <button
        type="button"
        disabled={disabled || unset}
        title={unset ? 'Default' : 'Back to default'}
        onClick={() => onChange(undefined)}
        className="w-14 shrink-0 rounded px-1 text-right text-[12px] tabular-nums text-secondary hover:bg-hover disabled:hover:bg-transparent"
      >
        {formatTuning(shown, t)}
      </button>
    </div>
  );
}

function Advanced({ style, open, onToggle, onChange }: { style: BotStyle; open: boolean; onToggle: () => void; onChange: (key: string, v: number | undefined) => void }) {
  const changed = Object.keys(style.adv).length;
  return (
    <div className="flex flex-col gap-3">
      <button type="button" aria-expanded={open} onClick={onToggle} className="flex items-center gap-2 text-[12.5px] font-medium text-primary">
        <ChevronDown size={14} className={cx('transition-transform', !open && '-rotate-90')} />
        Advanced
        {changed > 0 && <span className="rounded-full bg-accent-soft px-2 py-0.5 text-[11px] text-accent">{changed} changed</span>}
      </button>
      {open &&
        BOT_TUNING.map((g) => {
          const off = !!g.fabricOnly && style.shading !== 'fabric';
          return (
            <fieldset key={g.group} disabled={off} className={cx('flex flex-col gap-2', off && 'opacity-50')}>
              <legend className="mb-1 text-[11.5px] font-semibold text-muted">
                {g.group}
                {off && ' · Plush finish only'}
              </legend>
              {g.items.map((t) => (
                <AdvancedSlider key={t.key} t={t} value={style.adv[t.key]} disabled={off} onChange={(v) => onChange(t.key, v)} />
              ))}
            </fieldset>
          );
        })}
    </div>
  );
}

export function BotDesigner() {
  const { role, editStyle: s, copied, change, changeAdv, switchRole, reset, useForAll } = useBotDesigner();
  const [previewWorking, setPreviewWorking] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const info = BOT_ROLES.find((r) => r.id === role) ?? BOT_ROLES[0];
  const auto = BOT_SHAPES.find((x) => x.id === s.shape)?.color ?? '#9A62FF';
  const ocella = role === 'ocella';
  const shapeBase = defaultBotStyle('ocella');
  return (
    <Card className="@container flex flex-col gap-5 px-4 py-4">
      <div role="tablist" aria-label="Bot" className="flex flex-wrap gap-1 rounded-lg border border-default bg-secondary p-0.5">
        {BOT_ROLES.map((r) => (
          <BotRoleTab key={r.id} role={r.id} label={r.label} hint={r.hint} selected={r.id === role} onSelect={() => switchRole(r.id)} />
        ))}
      </div>

      <div className="flex flex-wrap gap-5">
        <div className="flex w-[132px] shrink-0 flex-col items-center gap-3 rounded-xl bg-secondary py-4">
          <div className="flex h-[100px] items-end justify-center">
            <BotAvatar style={s} size={72} activity={previewWorking ? 'working' : 'idle'} title={`Your ${info.label} bot`} />
          </div>
          <Segmented name="Preview" options={[...PREVIEW]} value={previewWorking ? 'working' : 'idle'} onChange={(v) => setPreviewWorking(v === 'working')} />
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-4">
          <div>
            <FieldLabel>Mood</FieldLabel>
            <Segmented name="Mood" options={BOT_MOODS.map((m) => ({ value: m.id, label: m.label, title: m.hint }))} value={s.mood} onChange={(mood) => change({ mood })} />
          </div>
          <div>
            <FieldLabel>Colour</FieldLabel>
            <ColourChoice value={s.color} auto={auto} onChange={(color) => change({ color })} />
          </div>
          {ocella && (
            <div>
              <FieldLabel>Size</FieldLabel>
              <Segmented name="Size" options={[...SIZES]} value={s.size} onChange={(size) => change({ size })} />
            </div>
          )}
        </div>
      </div>

      <div>
        <FieldLabel>Shape</FieldLabel>
        <div role="radiogroup" aria-label="Shape" className="grid grid-cols-6 gap-1.5 @min-[640px]:grid-cols-9">
          {BOT_SHAPES.map((shape) => (
            <button
              key={shape.id}
              type="button"
              role="radio"
              aria-checked={s.shape === shape.id}
              title={shape.label}
              onClick={() => change({ shape: shape.id })}
              className={cx(
                'flex flex-col items-center gap-1 rounded-lg border px-1 pb-1.5 pt-2.5 text-[11px] transition-colors',
                s.shape === shape.id ? 'border-accent bg-accent-soft text-primary' : 'border-transparent text-secondary hover:bg-hover',
              )}
            >
              <BotAvatar style={{ ...shapeBase, shape: shape.id }} size={30} paused interactive={false} />
              {shape.label}
            </button>
          ))}
        </div>
      </div>

      <div className="grid grid-cols-1 gap-4 @min-[560px]:grid-cols-2">
        <div>
          <FieldLabel>Finish</FieldLabel>
          <Segmented name="Finish" options={[...FINISHES]} value={s.shading} onChange={(shading) => change({ shading })} />
        </div>
        <div>
          <FieldLabel>Face</FieldLabel>
          <Segmented name="Face" options={[...FACES]} value={s.face} onChange={(face) => change({ face })} />
        </div>
        <div>
          <FieldLabel>Hat</FieldLabel>
          <Segmented name="Hat" options={[...HATS]} value={s.hat} onChange={(hat) => change({ hat })} />
        </div>
        <div>
          <FieldLabel>Glasses</FieldLabel>
          <Segmented name="Glasses" options={[...GLASSES]} value={s.glasses} onChange={(glasses) => change({ glasses })} />
        </div>
        <div className="flex flex-wrap gap-x-6 gap-y-2">
          <LabelledSwitch label="Headphones" on={s.headphones} onChange={(headphones) => change({ headphones })} />
          <LabelledSwitch label="Bow tie" on={s.bowTie} onChange={(bowTie) => change({ bowTie })} />
        </div>
        <div className="flex flex-wrap gap-6">
          <ColourField label="Accessory colour" title="Hat, headphones and bow tie" value={s.accessoryColor} onChange={(accessoryColor) => change({ accessoryColor })} />
          <ColourField label="Face colour" title="Eyes and mouth. Clear it to go back to automatic." value={s.ink} clearable onChange={(ink) => change({ ink })} />
        </div>
      </div>

      <div className="flex flex-wrap gap-x-6 gap-y-2">
        <LabelledSwitch
          label="Animate"
          title="Off: holds still while it waits, still moves while Nolari works"
          on={s.animate}
          onChange={(animate) => change({ animate })}
        />
        <LabelledSwitch
          label="Follows the pointer"
          title="Eyes follow your pointer; a click makes it hop"
          on={s.interactive}
          onChange={(interactive) => change({ interactive })}
        />
        {ocella && <LabelledSwitch label="Glass bubble" on={s.bubble} onChange={(bubble) => change({ bubble })} />}
      </div>

      <Advanced style={s} open={advancedOpen} onToggle={() => setAdvancedOpen((o) => !o)} onChange={changeAdv} />

      <div className="flex flex-wrap items-center gap-3 border-t border-soft pt-3">
        <p className="min-w-0 flex-1 text-[12px] text-muted">{ocella ? `${info.hint}, ${BOT_SIZES[s.size]}px tall.` : `${info.hint}.`}</p>
        <button
          type="button"
          title="Give every bot this look"
          onClick={useForAll}
          className="inline-flex h-8 items-center rounded-lg border border-default px-3 text-[12.5px] font-medium text-primary hover:bg-hover"
        >
          {copied ? 'Copied' : 'Use for all bots'}
        </button>
        <button
          type="button"
          onClick={reset}
          className="inline-flex h-8 items-center rounded-lg border border-default px-3 text-[12.5px] font-medium text-primary hover:bg-hover"
        >
          Reset
        </button>
      </div>
    </Card>
  );
}
