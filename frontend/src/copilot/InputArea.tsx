// The bar's text field, toggles and send button.
import { Globe, MoreHorizontal, SendHorizontal, X } from 'lucide-react';
import { forwardRef } from 'react';
import { cx, formatCombo, type CopilotContext } from '../shortcuts';

// What the browser shows of its page.
export type BrowserPage = CopilotContext;

interface InputAreaProps {
  text: string;
  onText: (text: string) => void;
  page: BrowserPage | null;
  onDetach: () => void;
  doMode: boolean;
  onDoMode: (on: boolean) => void;
  smart: boolean;
  onSmart: (on: boolean) => void;
  cues: boolean;
  onCues: () => void;
  onMenu: () => void;
  stealth: boolean;
  sendDisabled: boolean;
  onSend: () => void;
  onAssist: () => void;
  lowOpacity: boolean;
}

export const InputArea = forwardRef<HTMLTextAreaElement, InputAreaProps>(function InputArea(p, ref) {
  const modEnter = formatCombo('Mod+Enter');
  const sendTitle = p.doMode ? 'Send to the agent (Enter)' : p.text.trim() ? 'Ask (Enter)' : `Assist (${modEnter})`;
  return (
    <div className={cx('bar-input bar-surface rounded-2xl p-2', p.lowOpacity && 'bar-input-dark')}>
      {p.page && (
        <div className="bar-page mb-1 inline-flex items-center gap-1 rounded-full bg-[#769fcd22] px-2 py-0.5 text-[11px]" title={p.page.url}>
          <Globe size={11} />
          From your browser: {p.page.title || p.page.url}
          <button type="button" className="bar-icon" aria-label="Detach the page" title="Detach the page" onClick={p.onDetach}>
            <X size={10} />
          </button>
        </div>
      )}
      <textarea
        ref={ref}
        rows={1}
        className="bar-text w-full resize-none bg-transparent text-sm outline-none"
        style={{ maxHeight: 96 }}
        placeholder={
          p.doMode
            ? 'Tell the agent what to do - find the bug, run the tests, check the docs… (files, terminal, browser)'
            : `Ask about your screen or conversation, or ${modEnter} for Assist`
        }
        value={p.text}
        onChange={(e) => p.onText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          if (e.ctrlKey || e.metaKey) {
            e.preventDefault();
            p.onAssist();
          } else if (!e.shiftKey) {
            e.preventDefault();
            if (!p.sendDisabled) p.onSend();
          }
        }}
      />
      <div className="mt-1 flex items-center gap-1">
        <button type="button" className={cx('bar-chip', p.smart && 'bar-chip-brand')} aria-pressed={p.smart} title="Smart: also look at your screen (slides, a shared doc, a coding question)" onClick={() => p.onSmart(!p.smart)}>
          Smart
        </button>
        <button type="button" className={cx('bar-chip', p.doMode && 'bar-chip-brand')} aria-pressed={p.doMode} title="Do: send your message to the agent, which can read files, run commands and use the browser" onClick={() => p.onDoMode(!p.doMode)}>
          Do
        </button>
        <button type="button" className={cx('bar-chip', p.cues && 'bar-chip-brand')} aria-pressed={p.cues} title="Cue cards: your private notes and code for a demo or lesson" onClick={p.onCues}>
          Cues
        </button>
        <button type="button" className="bar-icon bar-menu-button" title="More options" aria-label="More options" onClick={p.onMenu}>
          <MoreHorizontal size={14} />
        </button>
        {p.stealth && <span className="bar-stealth text-[10px] text-muted">Hidden from screen share</span>}
        <span className="flex-1" />
        <button type="button" className="bar-send bar-chip bar-chip-brand" title={sendTitle} aria-label={sendTitle} disabled={p.sendDisabled} onClick={p.onSend}>
          <SendHorizontal size={13} />
        </button>
      </div>
    </div>
  );
});
