// The bar's menu: four on/off tiles, the look settings and the way to the main window.
import { forwardRef } from 'react';
import { cx } from '../shortcuts';
import { clampOpacity, PRESETS, type BarLook } from './look';

function Tile({ label, hint, on, onClick }: { label: string; hint: string; on: boolean; onClick: () => void }) {
  return (
    <button type="button" className={cx('bar-tile rounded-xl p-2 text-left', on && 'bar-tile-on')} onClick={onClick} aria-pressed={on}>
      <div className="flex items-center justify-between text-xs font-medium">
        {label}
        <span className="bar-tile-state">{on ? 'On' : 'Off'}</span>
      </div>
      <div className="text-[11px] text-muted">{hint}</div>
    </button>
  );
}

export function LookSettings({ look, blurSupported, onChange }: { look: BarLook; blurSupported: boolean; onChange: (look: BarLook) => void }) {
  const percent = Math.round(look.opacity * 100);
  return (
    <div className="look-settings mt-2 space-y-1.5 text-xs">
      <div className="flex gap-1">
        {PRESETS.map((p) => (
          <button
            key={p.label}
            type="button"
            className={cx('bar-chip', Math.abs(p.opacity - look.opacity) <= 0.005 && 'bar-chip-brand')}
            onClick={() => onChange({ ...look, opacity: p.opacity })}
          >
            {p.label}
          </button>
        ))}
      </div>
      <label className="flex items-center gap-2" title="How much of the call shows through. The text stays solid.">
        Opacity
        <input type="range" min={10} max={100} step={1} value={percent} onChange={(e) => onChange({ ...look, opacity: clampOpacity(Number(e.target.value) / 100) })} />
        <span>{percent}%</span>
      </label>
      {blurSupported && (
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={look.blur} onChange={(e) => onChange({ ...look, blur: e.target.checked })} />
          Blur what's behind
        </label>
      )}
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={look.shine} onChange={(e) => onChange({ ...look, shine: e.target.checked })} />
        Glass shine
      </label>
      {!(look.blur && blurSupported) && (
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={look.halo} onChange={(e) => onChange({ ...look, halo: e.target.checked })} />
          Readable text over a sharp page
        </label>
      )}
    </div>
  );
}

export interface BarMenuProps {
  stealth: boolean;
  onStealth: () => void;
  useContext: boolean;
  onUseContext: () => void;
  autoAnswer: boolean;
  onAutoAnswer: () => void;
  insights: boolean;
  onInsights: () => void;
  look: BarLook;
  onLook: (look: BarLook) => void;
  onOpenMain: () => void;
}

export const BarMenu = forwardRef<HTMLDivElement, BarMenuProps>(function BarMenu(p, ref) {
  return (
    <div ref={ref} className="bar-menu bar-surface rounded-2xl p-3">
      <div className="grid grid-cols-2 gap-2">
        <Tile label="Hidden from share" hint="Invisible in screen shares and recordings" on={p.stealth} onClick={p.onStealth} />
        <Tile label="Use my context" hint="About me, projects, this session, research brief" on={p.useContext} onClick={p.onUseContext} />
        <Tile label="Auto-answer" hint="Drafts a reply when you are asked a question" on={p.autoAnswer} onClick={p.onAutoAnswer} />
        <Tile label="Live insights" hint="Topic, key points and what to say next" on={p.insights} onClick={p.onInsights} />
      </div>
      <LookSettings look={p.look} blurSupported={false} onChange={p.onLook} />
      <button type="button" className="bar-open-main mt-2 text-xs text-[#97b9de] hover:underline" onClick={p.onOpenMain}>
        Open Nolari Navari (transcript and notes)
      </button>
    </div>
  );
});
