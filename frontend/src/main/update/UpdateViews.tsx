// The update toast and the update controls of the About page.
import { ArrowUp, ExternalLink, LoaderCircle, RefreshCw, X } from 'lucide-react';
import { useState } from 'react';
import { openUrl } from '../../platform/plugins';
import { cx } from '../../shortcuts';
import { IconButton, ToggleSwitch, useEscapeCloses } from '../../ui/controls';
import { DOWNLOAD_PAGE_URL, isBusy, updateStore, useUpdateState, type UpdateState, type UpdateStore } from './updateStore';

export function progressPercent(s: Pick<UpdateState, 'downloaded' | 'total'>): number | null {
  if (!s.total) return null;
  return Math.min(100, Math.round((s.downloaded / s.total) * 100));
}

export function progressText(s: Pick<UpdateState, 'phase' | 'downloaded' | 'total'>): string {
  if (s.phase === 'installing') return "Installing… Nolari Zuvavez restarts when it's done.";
  const percent = progressPercent(s);
  if (percent !== null) return `Downloading… ${percent}%`;
  return `Downloading… ${(s.downloaded / 1_048_576).toFixed(1)} MB`;
}

// The toast shows while an offer waits for the user, or while it is being acted on.
export function toastVisible(s: UpdateState): boolean {
  if (!s.version) return false;
  if (isBusy(s)) return true;
  if (s.phase === 'error' && s.errorFrom === 'install') return true;
  return s.phase === 'available' && s.version !== s.dismissed;
}

// Offered in the panel: dismissing the toast does not hide it here.
export function panelOffered(s: UpdateState): boolean {
  if (!s.version) return false;
  return s.phase === 'available' || isBusy(s) || (s.phase === 'error' && s.errorFrom === 'install');
}

export function WebsiteLink({ children }: { children: string }) {
  return (
    <button
      type="button"
      onClick={() => {
        openUrl(DOWNLOAD_PAGE_URL).catch(() => {});
      }}
      className="inline-flex items-center gap-1 text-accent hover:underline"
    >
      {children}
      <ExternalLink size={12} />
    </button>
  );
}

function BrandButton({ children, onClick }: { children: string; onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className="btn-brand h-8 rounded-lg px-3 text-[12.5px] font-medium">
      {children}
    </button>
  );
}

export function UpdateProgress({ state }: { state: UpdateState }) {
  const percent = progressPercent(state);
  const pulsing = percent === null || state.phase === 'installing';
  return (
    <div className="flex w-full flex-col gap-1.5">
      <p className="text-[12px] text-secondary">{progressText(state)}</p>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        className="relative h-1.5 w-full overflow-hidden rounded-full bg-tertiary"
      >
        {pulsing ? (
          <div className="absolute inset-y-0 left-1/3 w-1/3 animate-pulse rounded-full bg-accent" />
        ) : (
          <div className="h-full rounded-full bg-accent transition-[width] duration-200" style={{ width: `${percent}%` }} />
        )}
      </div>
    </div>
  );
}

export function UpdateActions({ state, store = updateStore }: { state: UpdateState; store?: UpdateStore }) {
  if (state.installKind === 'package') {
    return (
      <p className="text-[12px] text-muted">
        This copy was installed from a .deb/.rpm package - update it with your package manager or{' '}
        <WebsiteLink>download it from the website</WebsiteLink>.
      </p>
    );
  }
  if (state.manualOnly && state.phase === 'available') {
    return (
      <div className="flex flex-col items-start gap-1.5">
        <BrandButton onClick={() => void store.installUpdate()}>Download update</BrandButton>
        <p className="text-[12px] text-muted">Install it once from the website; after that, updates install from here.</p>
      </div>
    );
  }
  if (state.phase === 'downloading' || state.phase === 'installing') return <UpdateProgress state={state} />;
  if (state.phase === 'restart') {
    return (
      <div className="flex flex-col items-start gap-1.5">
        <BrandButton onClick={() => void store.restartApp()}>Restart to finish</BrandButton>
        {state.error && <p className="text-[12px] text-danger">{state.error}</p>}
      </div>
    );
  }
  if (state.phase === 'error' && state.errorFrom === 'install') {
    return (
      <div className="flex flex-col items-start gap-1.5">
        <p className="text-[12px] text-danger">The update couldn't be installed: {state.error}</p>
        <div className="flex items-center gap-3 text-[12px]">
          <BrandButton onClick={() => void store.installUpdate()}>Try again</BrandButton>
          <WebsiteLink>Download from the website</WebsiteLink>
        </div>
      </div>
    );
  }
  return <BrandButton onClick={() => void store.installUpdate()}>Update & restart</BrandButton>;
}

export function WhatsNewDialog({ version, notes, onClose }: { version: string; notes: string | null; onClose: () => void }) {
  useEscapeCloses(onClose);
  const title = `What's new in v${version}`;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-6"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-label={title}
        className="animate-pop flex max-h-[70vh] w-full max-w-[520px] flex-col rounded-xl border border-default bg-elevated shadow-mx"
      >
        <div className="flex items-center justify-between border-b border-soft px-4 py-3">
          <h2 className="text-[14px] font-semibold text-primary">{title}</h2>
          <IconButton title="Close (Esc)" size="sm" onClick={onClose}>
            <X size={14} />
          </IconButton>
        </div>
        {/* Rendered as markdown once the chat's message renderer is in. */}
        <div className="overflow-y-auto whitespace-pre-wrap px-4 py-3 text-[13px] text-secondary scrollbar-thin">
          {notes || 'No release notes for this version.'}
        </div>
      </div>
    </div>
  );
}

function WhatsNewLink({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className="text-accent hover:underline">
      What's new
    </button>
  );
}

export function UpdateToast({ store = updateStore }: { store?: UpdateStore }) {
  const state = useUpdateState(store);
  const [notesOpen, setNotesOpen] = useState(false);
  if (!toastVisible(state)) return null;
  const busy = isBusy(state);
  return (
    <>
      <div
        role="status"
        className="animate-pop fixed bottom-4 right-4 z-40 flex w-[340px] flex-col gap-2.5 rounded-xl border border-default bg-elevated p-3.5 shadow-mx"
      >
        <div className="flex items-start gap-2">
          <ArrowUp size={16} className="mt-0.5 shrink-0 text-accent" />
          <p className="min-w-0 flex-1 text-[12.5px] font-medium text-primary">
            Nolari Zuvavez v{state.version} is available
            {state.notes && (
              <>
                {' · '}
                <WhatsNewLink onClick={() => setNotesOpen(true)} />
              </>
            )}
          </p>
          {!busy && (
            <IconButton title="Not now" size="sm" onClick={() => store.dismissUpdate()}>
              <X size={14} />
            </IconButton>
          )}
        </div>
        <UpdateActions state={state} store={store} />
      </div>
      {notesOpen && state.version && (
        <WhatsNewDialog version={state.version} notes={state.notes} onClose={() => setNotesOpen(false)} />
      )}
    </>
  );
}

export function UpdatesPanel({ appVersion, store = updateStore }: { appVersion: string; store?: UpdateStore }) {
  const state = useUpdateState(store);
  const [notesOpen, setNotesOpen] = useState(false);
  const busy = isBusy(state);
  const offered = panelOffered(state);
  const checking = state.phase === 'checking';
  const line = checking
    ? 'Checking for updates…'
    : state.phase === 'uptodate'
      ? "You're up to date."
      : offered
        ? `Version ${state.version} is available.`
        : 'Updates come from the signed Nolari Zuvavez releases.';
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-start gap-4 rounded-xl border border-default bg-card px-4 py-3">
        <div className="min-w-0 flex-1">
          <div className="text-[13px] font-medium text-primary">Version {appVersion}</div>
          <div className="text-[12px] text-muted">
            {line}
            {offered && state.notes && (
              <>
                {' '}
                <WhatsNewLink onClick={() => setNotesOpen(true)} />
              </>
            )}
          </div>
        </div>
        {!busy && (
          <button
            type="button"
            disabled={checking}
            onClick={() => void store.checkForUpdate({ manual: true })}
            className="inline-flex h-8 shrink-0 items-center gap-1.5 rounded-lg border border-default px-3 text-[12.5px] font-medium text-primary hover:bg-hover disabled:opacity-60"
          >
            {checking ? <LoaderCircle size={14} className="animate-spin" /> : <RefreshCw size={14} />}
            Check for updates
          </button>
        )}
      </div>
      {offered && <UpdateActions state={state} store={store} />}
      {state.phase === 'error' && state.errorFrom === 'check' && (
        <p className="text-[12px] text-danger">
          Couldn't check for updates: {state.error} <WebsiteLink>Download from the website</WebsiteLink>
        </p>
      )}
      <label className={cx('flex cursor-pointer items-center gap-4 rounded-xl border border-default bg-card px-4 py-3')}>
        <div className="min-w-0 flex-1">
          <div className="text-[13px] font-medium text-primary">Automatically check for updates</div>
          <div className="text-[12px] text-muted">At launch, every hour and when you open Nolari. Nothing installs without your click.</div>
        </div>
        <ToggleSwitch
          label="Automatically check for updates"
          on={state.autoCheck}
          onChange={(on) => store.setAutoCheck(on)}
        />
      </label>
      {notesOpen && state.version && (
        <WhatsNewDialog version={state.version} notes={state.notes} onClose={() => setNotesOpen(false)} />
      )}
    </div>
  );
}
