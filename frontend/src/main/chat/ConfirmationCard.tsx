// A question an agent run asks before something it cannot undo.
import { useEffect, useRef, useState } from 'react';
import { agentConfirm } from '../../shortcuts';
import { Kbd } from '../../ui/controls';
import { errorText } from '../../ui/errorText';

const FIRST_ACTION = /^First action on "([^"]+)" this task/;

export function confirmationTexts(message: string) {
  const m = FIRST_ACTION.exec(message);
  return m
    ? { title: 'Let Nolari control this app?', subject: m[1], note: 'It will click and type in this window for the rest of the task. Esc stops it at any time.' }
    : { title: 'Approve this action?', subject: message, note: 'Nolari asks before anything it cannot undo.' };
}

export function isTextField(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file'].includes(el.type);
  return false;
}

// Unanswered cards, oldest first: Escape answers only the newest.
const waiting: symbol[] = [];

export type ConfirmAnswer = 'allow' | 'deny';

interface ConfirmationCardProps {
  message: string;
  // The whole command, shown as it will run; absent for other questions.
  command?: string | null;
  requestId?: string | null;
  // An answer given earlier (kept with the run's steps), and where a new one goes.
  answered?: ConfirmAnswer | null;
  onAnswered?: (requestId: string, answer: ConfirmAnswer) => void;
}

export function ConfirmationCard({ message, command, requestId, answered, onAnswered }: ConfirmationCardProps) {
  const { title, subject, note } = confirmationTexts(message);
  const [given, setGiven] = useState<ConfirmAnswer | null>(null);
  const answer = answered ?? given;
  const [sending, setSending] = useState(false);
  const [allowFocused, setAllowFocused] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const allowRef = useRef<HTMLButtonElement>(null);
  const busy = useRef(false);

  const respond = (approved: boolean) => {
    if (busy.current || answer) return;
    busy.current = true;
    setSending(true);
    setFailure(null);
    agentConfirm(requestId ?? '', approved).then(
      (ok) => {
        busy.current = false;
        setSending(false);
        if (ok === false) setFailure("Couldn't send your answer: the request is no longer waiting");
        else {
          const a = approved ? 'allow' : 'deny';
          setGiven(a);
          onAnswered?.(requestId ?? '', a);
        }
      },
      (e) => {
        busy.current = false;
        setSending(false);
        setFailure(`Couldn't send your answer: ${errorText(e)}`);
      },
    );
  };
  const respondRef = useRef(respond);
  respondRef.current = respond;

  useEffect(() => {
    if (answer) return;
    const me = Symbol('card');
    waiting.push(me);
    // Never pull the caret out of what the user is typing.
    if (!isTextField(document.activeElement)) allowRef.current?.focus({ preventScroll: true });
    // Denying is always safe, so Escape denies from anywhere, the composer
    // included; heard last, so an Escape that closed a menu or a dialog
    // (which marks it handled) denies nothing.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || waiting[waiting.length - 1] !== me) return;
      e.preventDefault();
      respondRef.current(false);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      const i = waiting.indexOf(me);
      if (i >= 0) waiting.splice(i, 1);
    };
  }, [answer]);

  if (answer) {
    return (
      <div className="flex items-center gap-1.5 text-[13px] text-secondary" data-testid="confirm-answered">
        <span className={answer === 'allow' ? 'text-success' : 'text-danger'}>{answer === 'allow' ? '✓' : '✕'}</span>
        <span className="[unicode-bidi:isolate]">
          {answer === 'allow' ? 'Allowed' : 'Denied'} · {subject}
        </span>
      </div>
    );
  }

  return (
    <div role="group" aria-label={title} className="my-1 rounded-xl border border-accent bg-accent-soft p-3 text-[13px]">
      <div className="font-semibold text-primary">{title}</div>
      {command ? (
        <>
          <div className="mt-1 break-words text-primary [unicode-bidi:isolate]">{subject}</div>
          {/* Left to right in isolation: nothing in the command reorders what the user reads. */}
          <pre
            data-testid="confirm-command"
            dir="ltr"
            className="mt-1.5 max-h-48 overflow-auto whitespace-pre-wrap break-all rounded-lg border border-default bg-primary px-2 py-1.5 font-mono text-[12px] text-primary [unicode-bidi:isolate-override]"
          >
            {command}
          </pre>
        </>
      ) : (
        <div className="mt-1 break-words font-mono text-primary [unicode-bidi:isolate]">{subject}</div>
      )}
      <div className="mt-1 text-muted">{note}</div>
      {failure && (
        <div role="alert" className="mt-2 text-danger">
          {failure}
        </div>
      )}
      <div className="mt-2 flex items-center gap-2">
        <button
          ref={allowRef}
          type="button"
          disabled={sending}
          onClick={() => respond(true)}
          onFocus={() => setAllowFocused(true)}
          onBlur={() => setAllowFocused(false)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            // Handled here so the button's own click does not answer twice.
            e.preventDefault();
            e.stopPropagation();
            respond(true);
          }}
          className="flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1 font-medium text-white"
        >
          Allow {allowFocused && <Kbd>Enter</Kbd>}
        </button>
        <button
          type="button"
          disabled={sending}
          onClick={() => respond(false)}
          className="flex items-center gap-1.5 rounded-lg border border-default px-3 py-1"
        >
          Deny <Kbd>Esc</Kbd>
        </button>
        <span className="ml-auto text-muted">Waiting for you</span>
      </div>
    </div>
  );
}
