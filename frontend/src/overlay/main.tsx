// The overlay's bots: one in the pill, one in the panel's header, both
// following the stored ocella style and the page's announced activity, and
// paused while their host is hidden.
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { BOT_SIZES, BotAvatar, useBotStyle, type BotActivity } from '../ocellaBot';

function useActivity(): BotActivity {
  const [activity, setActivity] = useState<BotActivity>('idle');
  useEffect(() => {
    const on = (e: Event) => setActivity((e as CustomEvent).detail === 'working' ? 'working' : 'idle');
    window.addEventListener('ocella-bot-activity', on);
    return () => window.removeEventListener('ocella-bot-activity', on);
  }, []);
  return activity;
}

function useShown(host: HTMLElement): boolean {
  const [shown, setShown] = useState(() => !host.hidden);
  useEffect(() => {
    const watch = new MutationObserver(() => setShown(!host.hidden));
    watch.observe(host, { attributes: true, attributeFilter: ['hidden'] });
    setShown(!host.hidden);
    return () => watch.disconnect();
  }, [host]);
  return shown;
}

function SlotBot({ host, pill }: { host: HTMLElement; pill: boolean }) {
  const style = useBotStyle('ocella');
  const activity = useActivity();
  const shown = useShown(host);
  const size = pill ? BOT_SIZES[style.size] : 24;
  return (
    <BotAvatar
      style={style}
      size={size}
      activity={activity}
      paused={!shown}
      interactive={pill}
      title={pill ? 'Ask Nolari' : undefined}
    />
  );
}

function mount(slotId: string, hostId: string, pill: boolean) {
  const slot = document.getElementById(slotId);
  const host = document.getElementById(hostId);
  if (!slot || !host) return;
  slot.replaceChildren();
  slot.classList.add('has-bot');
  createRoot(slot).render(
    <StrictMode>
      <SlotBot host={host} pill={pill} />
    </StrictMode>,
  );
}

mount('pill-bot', 'pill', true);
mount('panel-bot', 'panel', false);
