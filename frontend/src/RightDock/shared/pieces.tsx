// Placeholders and strips shared by the dock's panes.
import { FileWarning, Info, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { fsOpenDefault, fsReveal } from '../../shortcuts';

const ignore = () => {};

export function CantPreview({ path, title, detail, icon }: { path: string; title: string; detail?: string; icon?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center" data-testid="cant-preview">
      <div className="text-muted">{icon ?? <FileWarning size={32} aria-hidden />}</div>
      <div className="text-[14px] font-semibold text-primary">{title}</div>
      {detail && <div className="max-w-[340px] text-[12.5px] text-secondary">{detail}</div>}
      <div className="mt-2 flex gap-2">
        <button type="button" className="dock-button" onClick={() => fsOpenDefault(path).catch(ignore)}>
          Open with default app
        </button>
        <button type="button" className="dock-button" onClick={() => fsReveal(path).catch(ignore)}>
          Show in file manager
        </button>
      </div>
    </div>
  );
}

const TREE_BARS = [70, 55, 80, 45, 65, 50];
const PREVIEW_BARS = [60, 80, 40, 70, 55];

export function Skeleton({ kind = 'preview' }: { kind?: 'tree' | 'preview' }) {
  return (
    <div className="flex flex-col gap-2 p-4" aria-busy data-testid="skeleton">
      {(kind === 'tree' ? TREE_BARS : PREVIEW_BARS).map((w, i) => (
        <div key={i} className="h-3 animate-pulse rounded bg-tertiary" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
}

export function InfoBanner({ children }: { children: ReactNode }) {
  return (
    <div className="flex shrink-0 items-center gap-2 border-b border-default bg-accent-soft px-3 py-1.5 text-[12px] text-secondary" data-testid="info-banner">
      <Info size={13} aria-hidden className="shrink-0 text-accent" />
      <span className="truncate">{children}</span>
    </div>
  );
}

export function ErrorStrip({ text, onDismiss }: { text: string; onDismiss?: () => void }) {
  return (
    <div role="alert" className="dock-error flex shrink-0 items-start gap-2 px-3 py-1.5 text-[12px]">
      <span className="min-w-0 flex-1 break-words">{text}</span>
      {onDismiss && (
        <button type="button" title="Dismiss" aria-label="Dismiss" onClick={onDismiss} className="shrink-0 opacity-70 hover:opacity-100">
          <X size={13} aria-hidden />
        </button>
      )}
    </div>
  );
}

export function Centred({ children }: { children: ReactNode }) {
  return <div className="flex h-full items-center justify-center p-6 text-center text-[13px] text-muted">{children}</div>;
}
