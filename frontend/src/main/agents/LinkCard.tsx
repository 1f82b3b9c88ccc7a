// The state of the link with the browser extension, its pairing code and
// whether the browser may hand tasks to Nolari.
import { Check, Copy, KeyRound, RefreshCw, ShieldCheck } from 'lucide-react';
import { cx } from '../../shortcuts';
import { copyText, useCopied } from '../../ui/copied';
import { IconButton } from '../../ui/controls';
import { SettingSwitchRow } from '../settings/blocks';
import type { AgentsState } from './useAgentsState';

type LinkState = 'paired' | 'unpaired' | 'offline';

const TITLES: Record<LinkState, string> = {
  paired: 'Linked and paired',
  unpaired: 'Connected - not paired yet',
  offline: 'Browser not connected',
};

const SUBLINES: Record<LinkState, string> = {
  paired: 'Both agents can hand each other tasks.',
  unpaired: 'Sign in to the extension with the same Google account and they link by themselves - or pair with the code below.',
  offline: 'Open Chrome/Edge with the Nolari Tessor extension signed in to your account - it links automatically.',
};

export function LinkCard({ agents }: { agents: AgentsState }) {
  const { info } = agents;
  const [copied, markCopied] = useCopied();
  if (!info) return null;
  const state: LinkState = info.connected && info.paired ? 'paired' : info.connected ? 'unpaired' : 'offline';
  const viaAccount = state === 'paired' && info.via === 'account';
  const browsers = info.browsers ?? 0;
  const Icon = state === 'paired' ? ShieldCheck : KeyRound;

  return (
    <div className="flex flex-col gap-3" data-testid="link-card" data-state={state}>
      <div
        className={cx(
          'flex items-center gap-3 rounded-xl border p-3',
          state === 'paired' ? 'border-success bg-success-soft' : state === 'unpaired' ? 'border-warning bg-warning-soft' : 'border-default bg-card',
        )}
      >
        <Icon size={18} className={state === 'paired' ? 'text-success' : state === 'unpaired' ? 'text-warning' : 'text-muted'} />
        <div className="min-w-0 flex-1">
          <div className="text-[13px] font-semibold text-primary" data-testid="link-title">
            {viaAccount ? 'Linked to your account' : TITLES[state]}
            {browsers > 1 && <span className="font-normal text-muted"> · {browsers} browsers</span>}
          </div>
          <div className="text-[12px] text-secondary">{SUBLINES[state]}</div>
        </div>
        <IconButton title="Refresh" size="sm" onClick={agents.refreshInfo}>
          <RefreshCw size={13} />
        </IconButton>
      </div>
      <details open={!viaAccount} className="group rounded-xl border border-default bg-card p-3">
        <summary className="cursor-pointer text-[12.5px] text-secondary group-open:hidden">Use a pairing code instead</summary>
        <div className="flex flex-col gap-2">
          <span className="text-[12px] font-medium text-primary">Pairing code</span>
          <div className="flex flex-wrap items-center gap-2">
            <code data-testid="pair-code" className="rounded-lg bg-tertiary px-3 py-1.5 font-mono text-[14px] tracking-wider text-primary">
              {info.pair_code}
            </code>
            <button
              type="button"
              onClick={() => copyText(info.pair_code ?? '').then(markCopied, markCopied)}
              className="inline-flex h-8 items-center gap-1.5 rounded-lg border border-default px-3 text-[12.5px] text-primary hover:bg-hover"
            >
              {copied ? <Check size={13} /> : <Copy size={13} />}
              {copied ? 'Copied' : 'Copy'}
            </button>
            <button
              type="button"
              title="Make a new code - the browser has to be paired again"
              onClick={agents.newCode}
              className="text-[12.5px] text-accent hover:underline"
            >
              New code
            </button>
          </div>
          <p className="text-[11.5px] text-muted">
            For a browser signed in to another account: paste it into the extension's popup → Settings → Nolari Zuvavez link → Zuvavez pairing
            code.
          </p>
        </div>
      </details>
      <SettingSwitchRow
        title="Accept tasks from the browser agent"
        hint="Lets it ask Nolari to run commands, save files and use apps. Risky steps still ask you first."
        on={info.accept_tasks ?? false}
        onChange={agents.setAccept}
      />
    </div>
  );
}
