// Which model answers in Chat mode: Gemini through the backend, or the user's own model.
import { Cpu, Settings, Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { onResearchConfig, onResearchProgress, researchConfigGet, researchConfigSet, researchStatus, useSubscription } from '../../shortcuts';
import { PopoverMenu } from '../../ui/PopoverMenu';
import { errorText } from '../../ui/errorText';
import type { KaggleModelStatus, ResearchProgress } from '../model/research';

const openSettings = () => window.dispatchEvent(new Event('nolari-open-settings'));

export function ModelPicker({ placement }: { placement: 'top' | 'bottom' }) {
  const [settings, setSettings] = useState<KaggleModelStatus | null>(null);
  const [progress, setProgress] = useState<ResearchProgress | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    researchConfigGet().then((s) => alive && s && setSettings(s), () => {});
    researchStatus().then((p) => alive && p && setProgress(p), () => {});
    return () => {
      alive = false;
    };
  }, []);
  useSubscription<KaggleModelStatus>(onResearchConfig, (s) => s && setSettings(s));
  useSubscription<ResearchProgress>(onResearchProgress, (p) => p && setProgress(p));

  if (!settings) return null;
  const usable = settings.enabled && settings.has_kaggle_token;
  const mine = usable && settings.chat_model === 'my_ai';
  const state = progress?.state ?? 'off';

  const choose = (model: 'gemini' | 'my_ai') => {
    setFailure(null);
    researchConfigSet({ chat_model: model }).then(
      (s) => s && setSettings(s),
      (e) => setFailure(errorText(e)),
    );
  };

  const dot = state === 'ready' ? 'bg-success' : state === 'starting' ? 'animate-pulse bg-warning' : state === 'error' ? 'bg-danger' : 'bg-tertiary';
  return (
    <PopoverMenu
      placement={placement}
      width={330}
      header="Model"
      triggerTitle={failure ?? (mine ? 'Answering with your own model (Kaggle)' : 'Answering with Gemini (Nolari Vantor)')}
      triggerClassName={`flex items-center gap-1.5 rounded-full px-2.5 py-1 text-[12px] hover:bg-hover ${failure ? 'text-danger' : 'text-secondary'}`}
      trigger={() => (
        <>
          {mine ? <Cpu size={13} aria-hidden /> : <Sparkles size={13} aria-hidden />}
          {mine ? 'My AI' : 'Gemini'}
          {mine && <span data-testid="model-dot" className={`h-1.5 w-1.5 rounded-full ${dot}`} />}
          {mine && state === 'starting' && <span className="text-muted">starting {progress?.elapsed_secs ?? 0}s</span>}
        </>
      )}
      items={[
        {
          key: 'gemini',
          icon: <Sparkles size={14} />,
          label: 'Gemini',
          description: 'Through Nolari Vantor. Fast, sees your screen - best for tasks that need to look at or click around your PC.',
          checked: !mine,
          onSelect: () => choose('gemini'),
        },
        {
          key: 'my_ai',
          icon: <Cpu size={14} />,
          label: 'My AI (your Kaggle model)',
          description: usable
            ? 'Your own uncensored model. Text-only (no screenshots). Starts itself when needed - the first start takes ~10 minutes.'
            : settings.enabled
              ? 'Not set up yet - add your Kaggle token in Settings first.'
              : 'Switched off in Settings -> My AI model.',
          checked: mine,
          onSelect: () => (usable ? choose('my_ai') : openSettings()),
        },
        { key: 'settings', icon: <Settings size={14} />, label: 'Model settings…', divider: true, onSelect: openSettings },
      ]}
    />
  );
}
