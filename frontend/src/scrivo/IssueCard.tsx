import { addDictionaryWord, CATEGORY_LABELS, categoryGroup, GROUP_COLORS, GROUP_LABELS, ignoreIssue, type WritingIssue } from '../sync';
import { cx } from '../shortcuts';

// The open finding: its kind, message, up to five replacements and the links.
export function IssueCard({ issue, covered, onReplace }: { issue: WritingIssue; covered: string; onReplace: (value: string) => void }) {
  const group = categoryGroup(issue.category);
  return (
    <section className="scrivo-card border-t border-default bg-secondary px-4 py-3" aria-label="Finding">
      <div className="flex items-center gap-2 text-[10.5px] font-semibold uppercase tracking-wide text-muted">
        <span className="inline-block h-2 w-2 rounded-full" style={{ background: GROUP_COLORS[group] }} />
        {CATEGORY_LABELS[issue.category] ?? GROUP_LABELS[group]}
      </div>
      <p className="mt-1 text-[13px] text-primary">{issue.message}</p>
      {issue.replacements.length > 0 && (
        <div className="mt-2 flex flex-wrap gap-1.5">
          {issue.replacements.slice(0, 5).map((r, i) => (
            <button
              key={`${i}:${r.value}`}
              type="button"
              className={cx(
                'rounded-md px-2.5 py-1 text-[12.5px] font-medium',
                i === 0 ? 'bg-accent text-[#0b1220] hover:bg-accent-light' : 'border border-default text-primary hover:bg-hover',
              )}
              onClick={() => onReplace(r.value)}
            >
              {r.value === '' ? 'Remove' : r.value}
            </button>
          ))}
        </div>
      )}
      <div className="mt-2 flex gap-3 text-[12px] text-muted">
        <button type="button" className="hover:text-primary hover:underline" onClick={() => ignoreIssue(issue.id, covered)}>
          Ignore
        </button>
        {issue.id === 'SPELLING' && (
          <button type="button" className="hover:text-primary hover:underline" onClick={() => addDictionaryWord(covered)}>
            Add to dictionary
          </button>
        )}
      </div>
    </section>
  );
}
