// One copilot answer in the meeting view.
import { Check, Copy, Sparkles } from 'lucide-react';
import { memo, useState } from 'react';
import { cx } from '../shortcuts';
import { RoleBot } from '../ocellaBot/RoleBot';
import { IconButton } from '../ui/controls';
import { MessageMarkdown } from '../ui/markdown/MessageMarkdown';
import { errorText } from '../ui/errorText';
import { type AnswerCard, type Meeting } from '../useMeeting';

type CardActions = Pick<Meeting, 'assist' | 'saveNotes'>;

const COPIED_MS = 1500;

function NotesFooter({ card, saveNotes }: { card: AnswerCard; saveNotes: CardActions['saveNotes'] }) {
  const [withTranscript, setWithTranscript] = useState(true);
  const [state, setState] = useState<'idle' | 'saving' | 'saved'>('idle');
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setState('saving');
    setError(null);
    try {
      await saveNotes(card.text, withTranscript);
      setState('saved');
    } catch (e) {
      setError(errorText(e));
      setState('idle');
    }
  };
  return (
    <div className="mt-2 flex items-center gap-2 border-t border-default pt-2 text-xs">
      <button type="button" className="rounded-md border border-default px-2 py-1 hover:bg-hover" disabled={state !== 'idle'} onClick={() => void save()}>
        {state === 'saved' ? 'Saved to chats' : 'Save to chats'}
      </button>
      <label className="flex items-center gap-1 text-muted">
        <input type="checkbox" checked={withTranscript} onChange={(e) => setWithTranscript(e.target.checked)} />
        include transcript
      </label>
      {error && <span className="text-danger">{error}</span>}
    </div>
  );
}

// Memoised: the page redraws on every line and level, and a card's markdown
// only needs drawing again when the card itself changes.
export const AnswerCardView = memo(function AnswerCardView({ card, latest, assist, saveNotes }: { card: AnswerCard; latest: boolean } & CardActions) {
  const [copied, setCopied] = useState(false);
  const finished = !card.pending && !card.error;
  const copy = () =>
    navigator.clipboard.writeText(card.text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  return (
    <article
      className={cx(
        'answer-card relative rounded-xl border border-default bg-card p-3',
        card.pending && 'answer-beam',
        !latest && 'opacity-80 hover:opacity-100',
      )}
      data-pending={card.pending || undefined}
    >
      <header className="mb-1 flex items-center gap-1.5 text-xs font-medium text-secondary">
        <Sparkles size={13} className="text-accent" />
        <span className="answer-label flex-1">{card.label}</span>
        {finished && (
          <IconButton size="sm" title={copied ? 'Copied' : 'Copy'} onClick={() => void copy()}>
            {copied ? <Check size={12} /> : <Copy size={12} />}
          </IconButton>
        )}
      </header>
      {card.context && (
        <div className="answer-context mb-1 line-clamp-2 text-xs text-muted" title={card.context}>
          Answering {card.context}
        </div>
      )}
      {latest && finished && (card.action === 'suggest' || card.action === 'ask') && (
        <div className="say-this text-[11px] font-semibold uppercase tracking-wide text-accent">Say this</div>
      )}
      <div className={cx('answer-body', latest ? 'text-[15px]' : 'text-[13px]')}>
        {card.pending ? (
          card.text ? (
            <MessageMarkdown content={card.text} />
          ) : (
            <div className="flex items-center gap-2 text-muted">
              <RoleBot kind="navari" size={24} mood="thinking" />
              {card.action === 'screen' ? 'Reading your screen…' : 'Writing your answer…'}
            </div>
          )
        ) : card.error ? (
          <div className="text-danger">
            {card.error}{' '}
            <button
              type="button"
              className="ml-1 underline"
              onClick={() => void assist(card.action, card.action === 'ask' ? card.label : null)}
            >
              Try again
            </button>
          </div>
        ) : (
          <>
            {card.screen && (
              <a href={card.screen} target="_blank" rel="noreferrer" className="float-right ml-2 w-28" title="The screen this answer is based on">
                <img src={card.screen} alt="Captured screen" className="rounded border border-default" />
              </a>
            )}
            <MessageMarkdown content={card.text} />
          </>
        )}
      </div>
      {finished && card.action === 'notes' && <NotesFooter card={card} saveNotes={saveNotes} />}
    </article>
  );
});
