import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentProgressCard, inlineSpans, markerOf } from '../../src/main/chat/AgentProgressCard';
import { ChatThread } from '../../src/main/chat/ChatThread';
import { ConfirmationCard, confirmationTexts } from '../../src/main/chat/ConfirmationCard';
import { PopoverMenu } from '../../src/ui/PopoverMenu';
import type { ThreadMessage } from '../../src/main/chat/types';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
afterEach(() => {
  cleanup();
  native?.uninstall();
  native = undefined;
});

describe('confirmation card', () => {
  it.each([
    ['First action on "Firefox" this task: click', 'Let Nolari control this app?', 'Firefox'],
    ['Delete /tmp/x?', 'Approve this action?', 'Delete /tmp/x?'],
    ['first action on "Firefox" this task', 'Approve this action?', 'first action on "Firefox" this task'],
  ])('%j asks %j about %j', (message, title, subject) => {
    expect(confirmationTexts(message)).toMatchObject({ title, subject });
  });

  it('shows with focus on Allow, and Enter there approves exactly once', async () => {
    native = installFakeNative({ agent_confirm: () => true });
    render(<ConfirmationCard message="rm -rf build" requestId="r1" />);
    const allow = screen.getByRole('button', { name: /Allow/ });
    expect(document.activeElement).toBe(allow);
    fireEvent.keyDown(allow, { key: 'Enter' });
    await act(flush);
    expect(screen.getByText(/Allowed · rm -rf build/)).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await act(flush);
    expect(native.argsOf('agent_confirm')).toEqual([{ requestId: 'r1', approved: true }]);
  });

  it('never takes the focus from a text field; Enter there never approves, Escape there denies', async () => {
    native = installFakeNative({ agent_confirm: () => true });
    render(<textarea aria-label="box" />);
    const box = screen.getByLabelText('box');
    box.focus();
    const { unmount } = render(<ConfirmationCard message="x" requestId="r1" />);
    expect(document.activeElement).toBe(box);
    fireEvent.keyDown(box, { key: 'Enter' });
    await act(flush);
    expect(native.commands('agent_confirm')).toEqual([]);
    fireEvent.keyDown(box, { key: 'Escape' });
    await act(flush);
    expect(native.argsOf('agent_confirm')).toEqual([{ requestId: 'r1', approved: false }]);
    unmount();
  });

  it('shows the Enter key cap only while Allow has the focus', () => {
    native = installFakeNative();
    render(<textarea aria-label="box" />);
    screen.getByLabelText('box').focus();
    render(<ConfirmationCard message="x" requestId="r1" />);
    const allow = screen.getByRole('button', { name: /Allow/ });
    expect(allow.textContent).toBe('Allow ');
    act(() => allow.focus());
    expect(allow.textContent).toBe('Allow Enter');
    act(() => screen.getByLabelText('box').focus());
    expect(allow.textContent).toBe('Allow ');
  });

  it('an Escape that closes a menu denies nothing', async () => {
    native = installFakeNative({ agent_confirm: () => true });
    render(
      <>
        <ConfirmationCard message="x" requestId="r1" />
        <PopoverMenu trigger={() => <span>Menu</span>} items={[{ key: 'one', label: 'One', onSelect: () => {} }]} />
      </>,
    );
    fireEvent.click(screen.getByText('Menu'));
    expect(screen.getByText('One')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await act(flush);
    expect(screen.queryByText('One')).toBeNull();
    expect(native.commands('agent_confirm')).toEqual([]);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await act(flush);
    expect(native.argsOf('agent_confirm')).toEqual([{ requestId: 'r1', approved: false }]);
  });

  it('a card reopened after its answer shows the answer, and the answer is handed on once', async () => {
    native = installFakeNative({ agent_confirm: () => true });
    const answered: [string, string][] = [];
    const steps = [{ kind: 'confirm', message: 'Delete x?', requestId: 'r7' }];
    const { rerender } = render(<AgentProgressCard steps={steps} status="running" onConfirmAnswered={(id, a) => void answered.push([id, a])} />);
    fireEvent.click(screen.getByRole('button', { name: /Allow/ }));
    await act(flush);
    expect(answered).toEqual([['r7', 'allow']]);
    rerender(<AgentProgressCard steps={[{ ...steps[0], answer: 'allow' as const }]} status="done" />);
    const header = screen.getByRole('button', { name: /Worked/ });
    fireEvent.click(header);
    expect(screen.queryByText(/Allowed/)).toBeNull();
    fireEvent.click(header);
    expect(screen.getByText(/Allowed · Delete x\?/)).toBeTruthy();
    expect(screen.queryByText('Waiting for you')).toBeNull();
  });

  it('Escape denies the newest card only, and one key answers one card', async () => {
    native = installFakeNative({ agent_confirm: () => true });
    render(
      <>
        <ConfirmationCard message="older" requestId="r1" />
        <ConfirmationCard message="newer" requestId="r2" />
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await act(flush);
    expect(native.argsOf('agent_confirm')).toEqual([{ requestId: 'r2', approved: false }]);
    expect(screen.getByText(/Denied · newer/)).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await act(flush);
    expect(native.argsOf('agent_confirm').at(-1)).toEqual({ requestId: 'r1', approved: false });
  });

  it.each([
    ['answers false', () => false, "Couldn't send your answer: the request is no longer waiting"],
    [
      'fails',
      () => {
        throw new Error('no run');
      },
      "Couldn't send your answer: no run",
    ],
  ])('when agent_confirm %s the card comes back and can be answered again', async (_n, handler, text) => {
    native = installFakeNative({ agent_confirm: handler });
    render(<ConfirmationCard message="do it" requestId="r1" />);
    fireEvent.click(screen.getByRole('button', { name: /Allow/ }));
    await act(flush);
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.queryByText(/Allowed/)).toBeNull();
    native.handlers.agent_confirm = () => true;
    fireEvent.click(screen.getByRole('button', { name: /Deny/ }));
    await act(flush);
    expect(screen.getByText(/Denied · do it/)).toBeTruthy();
  });
});

describe('progress steps', () => {
  it.each([
    [{ kind: 'tool', message: 'run_command: ls -la' }, 'terminal'],
    [{ kind: 'tool', message: 'search the file index' }, 'file'],
    [{ kind: 'tool', message: 'web_search rust news' }, 'search'],
    [{ kind: 'tool', message: 'click at 10,20' }, 'click'],
    [{ kind: 'tool', message: 'navigate to page' }, 'globe'],
    [{ kind: 'tool', message: 'running checks' }, 'wrench'],
    [{ kind: 'plan', message: 'read the file' }, 'dot'],
    [{ kind: 'error', message: 'file missing' }, 'error'],
  ])('%j gets the %s marker', (step, marker) => expect(markerOf(step)).toBe(marker));

  it('draws only `code` and **bold** inside a step', () => {
    const { container } = render(<p>{inlineSpans('run `ls` **now** <b>x</b> _y_')}</p>);
    expect(container.querySelector('code')?.textContent).toBe('ls');
    expect(container.querySelector('strong')?.textContent).toBe('now');
    expect(container.textContent).toBe('run ls now <b>x</b> _y_');
  });

  it('a finished card is closed until clicked, a failed one names its time, and error steps read friendly', () => {
    render(<AgentProgressCard steps={[{ kind: 'error', message: 'HTTP 429' }]} status="failed" elapsedMs={65_000} />);
    const header = screen.getByRole('button', { name: /Failed for 1m 5s/ });
    expect(header.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(header);
    expect(screen.getByText('Too many requests right now - wait a few seconds and try again.')).toBeTruthy();
  });

  it('a running card is open and shows its confirmation', () => {
    native = installFakeNative();
    render(<AgentProgressCard steps={[{ kind: 'tool', message: 'x' }, { kind: 'confirm', message: 'Sure?', requestId: 'r' }]} status="running" />);
    expect(screen.getByRole('button', { name: /Working/ }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('Approve this action?')).toBeTruthy();
  });
});

describe('thread', () => {
  const msgs: ThreadMessage[] = [
    { id: '1', kind: 'user', content: 'hi', attachments: [{ id: 'a', kind: 'snippet', text: 't', title: 'Pasted' }] },
    { id: '2', kind: 'system', content: 'note' },
    { id: '3', kind: 'assistant', content: 'Hello **there**' },
    { id: '4', kind: 'thinking' },
  ];

  it('draws each kind of message', () => {
    render(<ChatThread messages={msgs} />);
    expect(screen.getByText('Terminal output')).toBeTruthy();
    expect(screen.getByText('note')).toBeTruthy();
    expect(screen.getByText('there').tagName).toBe('STRONG');
    expect(screen.getByLabelText('Nolari is thinking')).toBeTruthy();
  });

  it('scrolling up more than 60 px shows Jump to latest; back at the bottom it goes', () => {
    render(<ChatThread messages={msgs} />);
    const el = screen.getByTestId('thread');
    Object.defineProperty(el, 'scrollHeight', { value: 1000, configurable: true });
    Object.defineProperty(el, 'clientHeight', { value: 400, configurable: true });
    el.scrollTop = 539;
    fireEvent.scroll(el);
    expect(screen.getByRole('button', { name: 'Jump to latest' })).toBeTruthy();
    el.scrollTop = 545;
    fireEvent.scroll(el);
    expect(screen.queryByRole('button', { name: 'Jump to latest' })).toBeNull();
  });

  it("builds a row's bot only once the row has shown, and keeps it", () => {
    const watched: Element[] = [];
    let report: (el: Element, shows: boolean) => void = () => {};
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(cb: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          report = (target, isIntersecting) => act(() => cb([{ target, isIntersecting }]));
        }
        observe = (el: Element) => watched.push(el);
        unobserve = (el: Element) => watched.splice(watched.indexOf(el), 1);
        disconnect() {}
      },
    );
    try {
      const answers: ThreadMessage[] = ['a', 'b', 'c'].map((id) => ({ id, kind: 'assistant', content: `answer ${id}` }));
      const { container } = render(<ChatThread messages={answers} />);
      const bots = () => container.querySelectorAll('.bot').length;
      expect([bots(), watched.length]).toEqual([0, 3]);
      const second = watched[1];
      report(second, false);
      expect(bots()).toBe(0);
      report(second, true);
      expect([bots(), watched.length]).toEqual([1, 2]);
      report(second, false);
      expect(bots()).toBe(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
