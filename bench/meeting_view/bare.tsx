// The floor for drawing a call's transcript: the same merged segments as
// plain React bubbles in a scrolling column, nothing else.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { mergeTranscript, type TranscriptEntry } from '../../frontend/src/useMeeting/transcript';
import '../chat_render/bare.css';

let append: (e: TranscriptEntry) => void = () => {};

function Transcript({ initial }: { initial: TranscriptEntry[] }) {
  const [entries, setEntries] = useState(initial);
  append = (e) => setEntries((list) => [...list, e]);
  return (
    <div data-testid="transcript" className="h-screen overflow-y-auto px-3 py-3">
      <div className="flex flex-col gap-2">
        {mergeTranscript(entries).map((s) => (
          <div key={s.id} className={s.speaker === 'me' ? 'self-end rounded-xl bg-accent px-3 py-2 text-sm' : 'rounded-xl bg-tertiary px-3 py-2 text-sm'}>
            <div className="text-[11px]">{s.speaker}</div>
            <div>{s.text}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

const root = createRoot(document.getElementById('root')!);
const w = window as unknown as { __drawTranscript: (url: string) => Promise<void>; __appendEntry: (e: TranscriptEntry) => void };
w.__drawTranscript = async (url) => {
  const session = await (await fetch(url)).json();
  root.render(<Transcript initial={session.transcript} />);
};
w.__appendEntry = (e) => append(e);
