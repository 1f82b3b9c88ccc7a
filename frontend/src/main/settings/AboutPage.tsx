// About & updates: the version, the update controls and Quit.
import { Bot, Power } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getVersion } from '../../platform';
import { quitApp } from '../../shortcuts';
import { UpdatesPanel } from '../update/UpdateViews';
import { useTrayHost } from '../useTrayHost';
import { Card, SettingsButton, SettingsSection } from './blocks';

// Where the ✕ button sends the window depends on whether the desktop shows a tray.
export const ABOUT_NOTE_TRAY =
  'The ✕ button hides the window to the tray; Nolari keeps listening for its shortcuts in the background.';
export const ABOUT_NOTE_TASKBAR =
  'The ✕ button minimizes the window to the taskbar; Nolari keeps listening for its shortcuts in the background.';

export function AboutPage() {
  const trayHost = useTrayHost();
  const [version, setVersion] = useState('0.0.0');
  useEffect(() => {
    let alive = true;
    getVersion().then(
      (v) => {
        if (alive && v) setVersion(v);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <div className="flex flex-col gap-8">
      <SettingsSection title="Nolari Zuvavez">
        <Card className="flex items-center gap-3 px-4 py-3">
          <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-accent-soft text-accent">
            <Bot size={18} />
          </span>
          <div className="min-w-0">
            <div className="text-[13px] font-medium text-primary">Version {version}</div>
            <div className="text-[12px] text-muted">{trayHost ? ABOUT_NOTE_TRAY : ABOUT_NOTE_TASKBAR}</div>
          </div>
        </Card>
      </SettingsSection>
      <SettingsSection title="Updates">
        <UpdatesPanel appVersion={version} />
      </SettingsSection>
      <SettingsSection
        title="Quit"
        description="Stops Nolari Ocella, the Navari bar and every shortcut until you open Nolari Zuvavez again."
      >
        <div>
          <SettingsButton
            danger
            onClick={() => {
              quitApp().catch(() => {});
            }}
          >
            <Power size={14} />
            Quit Nolari Zuvavez
          </SettingsButton>
        </div>
      </SettingsSection>
    </div>
  );
}
