// git's unified diff of one file, coloured line by line.
import { cx } from '../../shortcuts';
import { diffLineKind } from './changes';

const TONE = {
  file: 'font-bold text-muted',
  add: 'bg-success-soft text-primary',
  del: 'bg-danger-soft text-primary',
  hunk: 'my-1 bg-accent-soft text-accent',
  plain: 'text-secondary',
};

export function RawDiff({ text, loading }: { text: string; loading: boolean }) {
  if (loading) return <div className="p-4 text-[12.5px] text-muted">Loading diff…</div>;
  if (!text.trim()) return <div className="p-4 text-[12.5px] text-muted">No diff to show.</div>;
  return (
    <pre className="h-full overflow-auto whitespace-pre-wrap break-all p-3 font-mono text-[12px] leading-5" data-testid="raw-diff">
      {text.split('\n').map((line, i) => (
        <div key={i} data-kind={diffLineKind(line)} className={cx('min-h-5 px-1', TONE[diffLineKind(line)])}>
          {line}
        </div>
      ))}
    </pre>
  );
}
