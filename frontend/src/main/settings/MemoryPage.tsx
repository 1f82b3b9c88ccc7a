// The "memory" page: what the agent learned in the user's projects.
import { useCallback, useState } from 'react';
import { agentMemoryClear, agentMemoryForget, agentMemoryList, cx } from '../../shortcuts';
import { usePolling } from '../usePolling';
import { Card } from './blocks';
import type { MemoryEntry } from '../../shortcuts';
export type { MemoryEntry };

export const MEMORY_EVERY_MS = 5000;
const SHOWN = 60;

const memoryKindLabels: Record<string, string> = {
  command: 'Command',
  port: 'Port',
  gotcha: 'Gotcha',
  backend: 'Backend',
  preference: 'Preference',
  fact: 'Fact',
};

export function scopeLabel(scope: string): string {
  if (scope === 'global') return 'Everywhere';
  return scope
    .split('/')
    .filter((p) => p !== '')
    .slice(-2)
    .join('/');
}

export function MemoryPage() {
  const [entries, setEntries] = useState<MemoryEntry[]>([]);
  const [confirmingClear, setConfirmingClear] = useState(false);

  const load = useCallback(() => {
    agentMemoryList().then((list) => Array.isArray(list) && setEntries(list), () => {});
  }, []);
  usePolling(load, MEMORY_EVERY_MS);

  const clearAll = () => {
    agentMemoryClear().then(
      () => {
        setConfirmingClear(false);
        load();
      },
      () => setConfirmingClear(false),
    );
  };

  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-3">
        <div className="flex flex-col gap-0.5">
          <h2 className="text-[13.5px] font-semibold text-primary">What Nolari remembers</h2>
          <p className="text-[12px] text-muted">
            Commands that worked, ports and quirks Nolari learned in your projects, so the next run starts already knowing them. Stored only on
            this PC, never your files' contents or secrets.
          </p>
        </div>
        {entries.length > 0 && (
          <button
            type="button"
            onClick={() => (confirmingClear ? clearAll() : setConfirmingClear(true))}
            className={cx(
              'h-8 shrink-0 rounded-lg border px-3 text-[12.5px] font-medium',
              confirmingClear ? 'border-danger text-danger' : 'border-default text-primary hover:bg-hover',
            )}
          >
            {confirmingClear ? `Delete all ${entries.length}?` : 'Clear all'}
          </button>
        )}
      </div>
      {entries.length === 0 ? (
        <Card className="p-3 text-[12px] text-muted">Nothing yet. Once Nolari builds or tests one of your projects it keeps what worked here.</Card>
      ) : (
        <ul className="flex flex-col gap-2">
          {entries.slice(0, SHOWN).map((e) => (
            <li key={e.id} data-testid="memory" className="flex items-start gap-3 rounded-xl border border-default bg-card p-3">
              <span className="mt-0.5 shrink-0 rounded bg-accent-soft px-1.5 text-[10.5px] font-semibold text-accent">
                {memoryKindLabels[e.kind] ?? e.kind}
              </span>
              <div className="min-w-0 flex-1">
                <p className="break-words text-[12.5px] text-primary">{e.text}</p>
                <p className="text-[11.5px] text-muted">
                  {scopeLabel(e.scope)}
                  {e.uses > 1 && ` · confirmed ${e.uses}×`}
                </p>
              </div>
              <button
                type="button"
                aria-label="Forget this"
                title="Forget this"
                onClick={() => agentMemoryForget(e.id).then(load, load)}
                className="h-7 w-7 shrink-0 rounded-md text-muted hover:bg-hover hover:text-danger"
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
