// About & updates: the version, the update controls and Quit.
import { Bot, Power } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getVersion } from '../../platform';
import { quitApp } from '../../shortcuts';
import { UpdatesPanel } from '../update/UpdateViews';
import { Card, SettingsButton, SettingsSection } from './blocks';

export function AboutPage() {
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
            <div className="text-[12px] text-muted">
              The ✕ button hides the window to the tray; Nolari keeps listening for its shortcuts in the background.
            </div>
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
