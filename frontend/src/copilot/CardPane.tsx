// The selected answer card in the bar, with its navigator.
import { Check, Copy } from 'lucide-react';
import { useEffect, useState } from 'react';
import { MessageMarkdown } from '../ui/markdown/MessageMarkdown';
import type { AnswerCard } from '../useMeeting';
import { InsertButtons } from './InsertButtons';
import { barCardTitle, phaseText } from './phases';
import type { OnInsert } from './useInsert';

function ThinkingPhases({ card }: { card: AnswerCard }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(t);
  }, []);
  return (
    <div className="thinking-phases">
      <p className="thinking-phase text-sm text-muted">{phaseText(card.action, now - card.startedAt)}</p>
      {[92, 78, 54].map((w) => (
        <div key={w} className="bar-skeleton mt-1.5 h-2.5 rounded" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
}

interface CardPaneProps {
  cards: AnswerCard[];
  index: number;
  onIndex: (i: number) => void;
  onRetry: (card: AnswerCard) => void;
  onInsert: OnInsert;
}

export function CardPane({ cards, index, onIndex, onRetry, onInsert }: CardPaneProps) {
  const [copied, setCopied] = useState(false);
  const [bigScreen, setBigScreen] = useState(false);
  const at = Math.min(index, cards.length - 1);
  const card = cards[at];
  const copy = () =>
    navigator.clipboard.writeText(card.text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1200);
      },
      () => {},
    );
  return (
    <article className="bar-card bar-surface rounded-2xl p-3" data-pending={card.pending || undefined}>
      <header className="mb-1 flex items-center gap-2 text-xs">
        <span className="bar-card-title rounded-full bg-[#769fcd33] px-2 py-0.5">{barCardTitle(card.action, card.label)}</span>
        <span className="flex-1" />
        {cards.length > 1 && (
          <span className="bar-nav inline-flex items-center gap-1">
            <button type="button" className="bar-icon" title="Older answer" aria-label="Older answer" disabled={at >= cards.length - 1} onClick={() => onIndex(at + 1)}>
              ‹
            </button>
            <span className="bar-position">
              {cards.length - at} of {cards.length}
            </span>
            <button type="button" className="bar-icon" title="Newer answer" aria-label="Newer answer" disabled={at === 0} onClick={() => onIndex(at - 1)}>
              ›
            </button>
            {at > 1 && (
              <button type="button" className="bar-chip" onClick={() => onIndex(0)}>
                Latest
              </button>
            )}
          </span>
        )}
      </header>
      {card.context && <p className="bar-context mb-1 line-clamp-2 text-xs text-muted">Answering {card.context}</p>}
      {card.pending ? (
        card.text ? (
          <div className="bar-streaming bar-caret">
            <MessageMarkdown content={card.text} />
          </div>
        ) : (
          <ThinkingPhases card={card} />
        )
      ) : card.error ? (
        <p className="text-sm text-danger">
          {card.error}{' '}
          <button type="button" className="underline" onClick={() => onRetry(card)}>
            Try again
          </button>
        </p>
      ) : (
        <>
          {card.screen && (
            <button
              type="button"
              className={bigScreen ? 'mb-2 w-full' : 'float-right ml-2 w-24'}
              title={bigScreen ? 'Shrink' : 'The screen this answer is based on - click to enlarge'}
              onClick={() => setBigScreen((b) => !b)}
            >
              <img src={card.screen} alt="Screen" className="rounded" />
              <span className="text-[10px] text-muted">Screen</span>
            </button>
          )}
          <div className="bar-answer overflow-y-auto">
            <MessageMarkdown content={card.text} />
          </div>
          <footer className="mt-2 flex items-center gap-2">
            <InsertButtons text={card.text} onInsert={onInsert} />
            <span className="flex-1" />
            <button type="button" className="bar-icon" title="Copy" aria-label="Copy answer" onClick={() => void copy()}>
              {copied ? <Check size={12} /> : <Copy size={12} />}
            </button>
          </footer>
        </>
      )}
    </article>
  );
}
