// The General page: the account, and how the app lives on the desktop.
import { LogOut } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import {
  cx,
  onStealthChanged,
  onWindowPrefs,
  signOut,
  stealthGet,
  stealthSet,
  useSubscription,
  windowPrefsGet,
  windowPrefsSet,
} from '../../shortcuts';
import type { AuthUser, WindowPrefs, WorkingBanner } from '../../shortcuts';
import { ToggleSwitch } from '../../ui/controls';
import { confirmDroppingEdits } from '../../RightDock/dockDirty';
import { KeptAsideNote } from '../auth/KeptAsideNote';
import { useTrayHost } from '../useTrayHost';
import { AccountAvatar, Card, RadioCards, SettingsButton, SettingsSection, type RadioCardOption } from './blocks';

export const DEFAULT_PREFS: WindowPrefs = {
  hide_from_taskbar: false,
  start_in_background: false,
  hide_from_screen_share: true,
  share_usage_stats: true,
  working_banner: 'auto',
  banner_pos: null,
  ocella_on: false,
};

function errorMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function AccountSection({ user, onSignedOut }: { user: AuthUser | null | undefined; onSignedOut: () => void }) {
  return (
    <SettingsSection title="Account">
      <Card className="flex items-center gap-3 px-4 py-3">
        <AccountAvatar user={user} size={40} />
        <div className="min-w-0 flex-1">
          <div className="truncate text-[13px] font-medium text-primary">{user?.name || user?.email || 'Guest'}</div>
          <div className="truncate text-[12px] text-muted">{user?.email || 'Not signed in with Google'}</div>
        </div>
        <SettingsButton
          danger
          onClick={() => {
            // Signing out closes the dock, and with it every unsaved edit.
            if (!confirmDroppingEdits('Sign out')) return;
            signOut().then(onSignedOut, () => {});
          }}
        >
          <LogOut size={14} />
          Sign out
        </SettingsButton>
      </Card>
      <KeptAsideNote />
    </SettingsSection>
  );
}

export function PrefSwitchRow({
  title,
  hint,
  on,
  onChange,
  disabled = false,
}: {
  title: ReactNode;
  hint: string;
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  const label = typeof title === 'string' ? title : '';
  return (
    <label className={cx('flex items-center gap-4 px-4 py-3', !disabled && 'cursor-pointer')}>
      <div className={cx('min-w-0 flex-1', disabled && 'opacity-50')}>
        <div className="text-[13px] font-medium text-primary">{title}</div>
        <div className="text-[12px] text-muted">{hint}</div>
      </div>
      <ToggleSwitch on={on} onChange={onChange} label={label} disabled={disabled} />
    </label>
  );
}

const BANNER_CHOICES: RadioCardOption<WorkingBanner>[] = [
  { value: 'auto', title: 'Auto', hint: 'Only while Nolari controls your mouse, keyboard or apps' },
  { value: 'always', title: 'Always', hint: 'For every task' },
  { value: 'never', title: 'Never', hint: 'Hide it completely' },
];

// Where the app goes when its window closes and how it comes back, as this
// desktop has it: its tray icon where a tray host runs, else the taskbar and
// a second start, which brings the window forward.
function backgroundTexts(trayHost: boolean) {
  return trayHost
    ? {
        about: "Nolari Zuvavez keeps running when its window is closed: its icon stays in your desktop panel's tray.",
        taskbar: 'Off: no taskbar button - open Nolari Zuvavez from the tray icon or a shortcut.',
        start: 'Launch straight to the tray icon instead of opening this window.',
      }
    : {
        about: 'This desktop shows no tray icon: closing the window minimizes Nolari Zuvavez to the taskbar, and it keeps running.',
        taskbar: 'Off: no taskbar button - open Nolari Zuvavez with a shortcut or by starting it again.',
        start: 'Start with no window. With no tray icon on this desktop, start Nolari Zuvavez again to open this window.',
      };
}

export function ZuvavezSection() {
  const [prefs, setPrefs] = useState<WindowPrefs>(DEFAULT_PREFS);
  // Nothing is saved before the real record has arrived: a save writes it whole.
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [stealth, setStealth] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;

  const receive = (record: WindowPrefs) => {
    setPrefs(record);
    setLoaded(true);
    setLoadError(null);
  };

  useEffect(() => {
    let alive = true;
    windowPrefsGet().then(
      (record) => {
        if (alive) receive(record);
      },
      (e) => {
        if (alive) setLoadError(errorMessage(e));
      },
    );
    stealthGet().then(
      (on) => {
        if (alive) setStealth(on);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  useSubscription<WindowPrefs>(onWindowPrefs, receive);
  useSubscription<boolean>(onStealthChanged, setStealth);

  const save = (change: Partial<WindowPrefs>) => {
    if (!loaded) return;
    const before = prefsRef.current;
    const merged = { ...before, ...change };
    setPrefs(merged);
    setError(null);
    windowPrefsSet(merged).then(
      () => {},
      (e) => {
        setError(errorMessage(e));
        setPrefs(before);
      },
    );
  };

  const banner: WorkingBanner = prefs.working_banner ?? 'auto';
  const off = !loaded;
  const texts = backgroundTexts(useTrayHost());

  return (
    <SettingsSection title="Zuvavez" description={texts.about}>
      <Card className="divide-y divide-[var(--mx-border-soft)]">
        <PrefSwitchRow
          title="Show in taskbar"
          hint={texts.taskbar}
          on={!prefs.hide_from_taskbar}
          onChange={(on) => save({ hide_from_taskbar: !on })}
          disabled={off}
        />
        <PrefSwitchRow
          title="Start in the background"
          hint={texts.start}
          on={prefs.start_in_background}
          onChange={(on) => save({ start_in_background: on })}
          disabled={off}
        />
        <PrefSwitchRow
          title="Hide from screen share"
          hint="No Nolari Zuvavez window (this one, the Nolari Ocella overlay, the Navari bar, the working banner) appears in shared screens or recordings. Remembered across launches."
          on={stealth}
          onChange={(on) => {
            setError(null);
            // The switch holds for this run even when it could not be saved.
            stealthSet(on).then(setStealth, (e) => setError(errorMessage(e)));
          }}
        />
        <div className={cx('flex flex-col gap-2.5 px-4 py-3', off && 'opacity-50')}>
          <div>
            <div className="text-[13px] font-medium text-primary">"Nolari is working" banner</div>
            <div className="text-[12px] text-muted">
              The small pill at the top of the screen with a Stop button. Drag it anywhere - Nolari remembers the spot. Esc
              stops Nolari whenever it is controlling your mouse or keyboard, banner or not.
            </div>
          </div>
          <RadioCards
            label="Working banner"
            value={banner}
            options={BANNER_CHOICES}
            onPick={(v) => save({ working_banner: v })}
            disabled={off}
            className="grid-cols-3"
          />
        </div>
        <PrefSwitchRow
          title="Share anonymous usage statistics"
          hint="Which features get used (e.g. an agent task finished), so we know what to improve. Never your screen, what you type or say, answers or file names."
          on={prefs.share_usage_stats !== false}
          onChange={(on) => save({ share_usage_stats: on })}
          disabled={off}
        />
      </Card>
      {error && <p className="text-[12px] text-danger">{error}</p>}
      {loadError && !loaded && <p className="text-[12px] text-danger">{loadError}</p>}
    </SettingsSection>
  );
}
