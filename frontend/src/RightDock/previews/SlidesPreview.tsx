// A presentation as one card per slide.
import { Image as ImageIcon, StickyNote } from 'lucide-react';
import { docReadPptx } from '../../shortcuts';
import { friendlyReadError } from '../shared/format';
import { useKeyedLoader, useStatusReport, type StatusSink } from '../shared/hooks';
import { CantPreview, Skeleton } from '../shared/pieces';

export function SlidesPreview({ path, onStatus }: { path: string; onStatus: StatusSink }) {
  const { data, error, loading } = useKeyedLoader(path, (p) => docReadPptx(p));
  useStatusReport(onStatus, data ? [`${data.length} ${data.length === 1 ? 'slide' : 'slides'}`, 'Read-only'] : null);
  if (loading) return <Skeleton />;
  if (error || !data) return <CantPreview path={path} title="Can't preview this presentation" detail={friendlyReadError(error ?? '')} />;
  if (data.length === 0) return <CantPreview path={path} title="No slides" detail="This presentation has no slides." />;
  return (
    <div className="h-full overflow-auto bg-tertiary p-6">
      <div className="mx-auto flex max-w-[760px] flex-col gap-4">
        {data.map((s) => (
          <section key={s.number} className="overflow-hidden rounded-xl border border-default bg-primary shadow" data-testid="slide-card">
            <div className="flex items-center gap-2 px-4 pt-3 text-[11.5px] text-muted">
              <span className="rounded bg-accent-soft px-1.5 font-semibold text-accent">{s.number}</span>
              <span>Slide</span>
              {s.images > 0 && (
                <span className="ml-auto flex items-center gap-1" data-testid="slide-pictures">
                  <ImageIcon size={12} aria-hidden />
                  {s.images} {s.images === 1 ? 'picture' : 'pictures'}
                </span>
              )}
            </div>
            <div className="px-4 pb-4 pt-2">
              {s.title && <h3 className="text-[17px] font-bold">{s.title}</h3>}
              {s.lines.length > 0 && (
                <ul className="mt-2 flex flex-col gap-1 text-[13.5px]">
                  {s.lines.map((l, i) => (
                    <li key={i} className="flex gap-2 whitespace-pre-wrap" style={{ paddingLeft: 18 * l.level }}>
                      <span className={l.level === 0 ? 'text-accent' : 'text-muted'}>•</span>
                      <span>{l.text}</span>
                    </li>
                  ))}
                </ul>
              )}
              {!s.title && s.lines.length === 0 && <p className="text-[13px] text-muted">No text on this slide.</p>}
            </div>
            {s.notes && (
              <div className="flex gap-2 whitespace-pre-wrap border-t border-default bg-secondary px-4 py-2 text-[12.5px] text-secondary" data-testid="slide-notes">
                <StickyNote size={13} aria-hidden className="mt-0.5 shrink-0" />
                <span>{s.notes}</span>
              </div>
            )}
          </section>
        ))}
      </div>
    </div>
  );
}
