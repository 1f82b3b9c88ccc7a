// Private notes and snippets for a demo or lesson, inserted from the bar.
import { Check, Copy, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { MessageMarkdown } from '../ui/markdown/MessageMarkdown';
import { newCue, readCues, writeCues, type Cue } from './cues';
import { InsertButtons } from './InsertButtons';
import { codeBlocksOf } from './inserts';
import type { OnInsert } from './useInsert';

const COPIED_MS = 1200;

export function CueCards({ onInsert }: { onInsert: OnInsert }) {
  const [cues, setCues] = useState<Cue[]>(readCues);
  const [openId, setOpenId] = useState<string | null>(() => cues[0]?.id ?? null);
  const [form, setForm] = useState<{ title: string; body: string } | null>(null);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const store = (next: Cue[]) => {
    setCues(next);
    writeCues(next);
  };
  const openIndex = cues.findIndex((c) => c.id === openId);
  const save = () => {
    if (!form || !form.body.trim()) return;
    const cue = newCue(form.title, form.body);
    store([...cues, cue]);
    setOpenId(cue.id);
    setForm(null);
  };
  const copy = (cue: Cue) => {
    const text = codeBlocksOf(cue.body)[0]?.code ?? cue.body;
    navigator.clipboard.writeText(text).then(
      () => {
        setCopiedId(cue.id);
        setTimeout(() => setCopiedId(null), COPIED_MS);
      },
      () => {},
    );
  };
  return (
    <section className="cue-cards bar-surface rounded-2xl p-3 text-sm">
      <header className="flex items-center gap-2">
        <span className="font-medium">Cue cards</span>
        <span className="flex-1 text-xs text-muted">Only you see these</span>
        {cues.length > 1 && openIndex >= 0 && (
          <span className="cue-stepper inline-flex items-center gap-1 text-xs">
            <button type="button" className="bar-icon" aria-label="Previous cue" title="Previous cue" disabled={openIndex === 0} onClick={() => setOpenId(cues[openIndex - 1].id)}>
              ‹
            </button>
            {openIndex + 1}/{cues.length}
            <button type="button" className="bar-icon" aria-label="Next cue" title="Next cue" disabled={openIndex === cues.length - 1} onClick={() => setOpenId(cues[openIndex + 1].id)}>
              ›
            </button>
          </span>
        )}
        <button type="button" className="bar-chip" onClick={() => setForm((f) => (f ? null : { title: '', body: '' }))}>
          {form ? 'Cancel' : 'New'}
        </button>
      </header>
      {form && (
        <div className="cue-form mt-2 space-y-1.5">
          <input className="bar-field w-full" placeholder="Title (e.g. Step 3 - add the route)" value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} />
          <textarea
            rows={5}
            className="bar-field w-full"
            placeholder="Talking points, or code in ``` fences - Paste/Type puts it into your app"
            value={form.body}
            onChange={(e) => setForm({ ...form, body: e.target.value })}
          />
          <button type="button" className="bar-chip bar-chip-brand" disabled={!form.body.trim()} onClick={save}>
            Save cue
          </button>
        </div>
      )}
      {cues.length === 0 && !form && (
        <p className="mt-2 text-xs text-muted">
          Prepare what you'll say or type during a demo or lesson. It stays on your side; Paste or Type sends it into the app you're sharing.
        </p>
      )}
      <ul className="mt-2 space-y-1">
        {cues.map((cue) => (
          <li key={cue.id} className="cue">
            <button type="button" className="cue-title w-full text-left font-medium" onClick={() => setOpenId(cue.id === openId ? null : cue.id)}>
              {cue.title}
            </button>
            {cue.id === openId && (
              <div className="mt-1 space-y-1">
                <MessageMarkdown content={cue.body} />
                <div className="flex items-center gap-2">
                  <InsertButtons text={cue.body} onInsert={onInsert} />
                  <button type="button" className="bar-icon" title="Copy" aria-label="Copy" onClick={() => copy(cue)}>
                    {copiedId === cue.id ? <Check size={12} /> : <Copy size={12} />}
                  </button>
                  <button type="button" className="bar-icon" title="Delete cue" aria-label="Delete cue" onClick={() => store(cues.filter((c) => c.id !== cue.id))}>
                    <Trash2 size={12} />
                  </button>
                </div>
              </div>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
