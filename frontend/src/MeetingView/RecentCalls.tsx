// The saved calls under the start screen.
import { Check, Copy } from 'lucide-react';
import { useState } from 'react';
import { IconButton } from '../ui/controls';
import type { Meeting, SessionSummary } from '../useMeeting';
import { ConfirmDelete } from './ConfirmDelete';
import { modeLabel } from './modes';
import { relativeCallTime, savedCallMs } from './time';

const MAX_ROWS = 12;
const SEARCH_ABOVE = 5;
const COPIED_MS = 1600;

function CallRow({ call, meeting }: { call: SessionSummary; meeting: Meeting }) {
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(await meeting.exportSession(call.id));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // Copying is best effort.
    }
  };
  return (
    <li className="meeting-call group flex items-center gap-2 rounded-md px-2 py-1.5 hover:bg-hover">
      <button type="button" className="min-w-0 flex-1 text-left" onClick={() => void meeting.openSession(call.id)}>
        <div className="truncate text-sm">{call.title || 'Call'}</div>
        <div className="meeting-call-line text-xs text-muted">
          {modeLabel(call.mode)} · {relativeCallTime(savedCallMs(call.updated_ms))} · {call.lines} lines
          {call.answers > 0 && ` · ${call.answers} answers`}
        </div>
      </button>
      <IconButton size="sm" title={copied ? 'Copied' : 'Copy as Markdown'} onClick={() => void copy()}>
        {copied ? <Check size={13} /> : <Copy size={13} />}
      </IconButton>
      <ConfirmDelete title="Delete this call" onDelete={() => void meeting.deleteSession(call.id)} />
    </li>
  );
}

export function RecentCalls({ meeting }: { meeting: Meeting }) {
  const [query, setQuery] = useState('');
  const calls = meeting.sessions.filter((s) => s.lines > 0 || s.answers > 0);
  if (calls.length === 0) return null;
  const q = query.trim().toLowerCase();
  const shown = (q ? calls.filter((s) => `${s.title} ${s.preview} ${s.mode}`.toLowerCase().includes(q)) : calls).slice(0, MAX_ROWS);
  return (
    <section className="meeting-recent w-full">
      <h3 className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted">Recent calls</h3>
      {calls.length > SEARCH_ABOVE && (
        <input
          className="mb-1 w-full rounded-md border border-default bg-tertiary px-2 py-1 text-sm"
          placeholder="Search"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      )}
      {shown.length === 0 ? (
        <p className="text-xs text-muted">No calls match “{query}”.</p>
      ) : (
        <ul>
          {shown.map((call) => (
            <CallRow key={call.id} call={call} meeting={meeting} />
          ))}
        </ul>
      )}
    </section>
  );
}
