// What the chat keeps: a draft per chat across remounts, the answers a late
// steering update took over, and how a run that gave a text is summed up.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AgentProgressCard } from '../../src/main/chat/AgentProgressCard';
import { agentStatusOf, withAnswers } from '../../src/main/chat/useChatSessions';
import type { ThreadMessage } from '../../src/main/chat/types';
import { moveDrafts, useDraft } from '../../src/shell/drafts';

afterEach(cleanup);

function Field({ draftKey }: { draftKey: string }) {
  const [text, setText] = useDraft(draftKey, '');
  return <textarea aria-label="field" value={text} onChange={(e) => setText(e.target.value)} />;
}
const field = () => screen.getByRole('textbox', { name: 'field' }) as HTMLTextAreaElement;

describe('drafts', () => {
  it('a field drawn anew gets its own key’s text back, and a new key starts empty', () => {
    const r = render(<Field draftKey="chat:a" />);
    fireEvent.change(field(), { target: { value: 'half a thought' } });
    r.unmount();
    render(<Field draftKey="chat:a" />);
    expect(field().value).toBe('half a thought');
    cleanup();
    const b = render(<Field draftKey="chat:b" />);
    expect(field().value).toBe('');
    b.rerender(<Field draftKey="chat:a" />);
    expect(field().value).toBe('half a thought');
  });

  it('moves a chat’s drafts, its sub-keys included, to another chat', () => {
    const r = render(<Field draftKey="c:old:text" />);
    fireEvent.change(field(), { target: { value: 'carried over' } });
    r.unmount();
    moveDrafts('c:old', 'c:new');
    render(<Field draftKey="c:new:text" />);
    expect(field().value).toBe('carried over');
    cleanup();
    render(<Field draftKey="c:old:text" />);
    expect(field().value).toBe('');
  });
});

const user = (id: string, content: string): ThreadMessage => ({ id, kind: 'user', content });
const agent: ThreadMessage = { id: 'run', kind: 'agent', steps: [], status: 'done' };
const texts = (list: ThreadMessage[]) => list.map((m) => ('content' in m ? `${m.kind}:${m.content}` : m.kind));

describe('the answers of a run', () => {
  it.each<[string, ThreadMessage[], { text: string; updates: string }[], string[]]>([
    ['no late update: the final text after the card', [user('u1', 'explain'), agent], [], ['user:explain', 'agent', 'assistant:final']],
    [
      'one late update: the first answer before its message',
      [user('u1', 'explain'), agent, user('u2', 'and mention memoization')],
      [{ text: 'first answer', updates: 'and mention memoization' }],
      ['user:explain', 'agent', 'assistant:first answer', 'user:and mention memoization', 'assistant:final'],
    ],
    [
      'two updates joined: before the first of them',
      [user('u1', 'explain'), agent, user('u2', 'shorter'), user('u3', 'in French')],
      [{ text: 'first answer', updates: 'shorter\nin French' }],
      ['user:explain', 'agent', 'assistant:first answer', 'user:shorter', 'user:in French', 'assistant:final'],
    ],
    [
      'two late updates in turn, each answer before its own update',
      [user('u1', 'explain'), agent, user('u2', 'mid-run note'), user('u3', 'shorter'), user('u4', 'in French')],
      [
        { text: 'first answer', updates: 'shorter' },
        { text: 'second answer', updates: 'in French' },
      ],
      ['user:explain', 'agent', 'user:mid-run note', 'assistant:first answer', 'user:shorter', 'assistant:second answer', 'user:in French', 'assistant:final'],
    ],
    [
      'an update whose message is not in the thread: right after the card',
      [user('u1', 'explain'), agent],
      [{ text: 'first answer', updates: 'sent from elsewhere' }],
      ['user:explain', 'agent', 'assistant:first answer', 'assistant:final'],
    ],
  ])('%s', (_n, thread, earlier, shown) => {
    expect(texts(withAnswers(thread, 'run', { text: 'final', conversation_id: null, status: 'done', earlier_answers: earlier }))).toEqual(shown);
  });

  it.each([
    ['done', 'done'],
    ['incomplete', 'done'],
    ['stopped', 'stopped'],
    ['failed', 'failed'],
    [undefined, 'done'],
  ] as const)('a reply with status %s is summed up as %s', (status, shown) => {
    expect(agentStatusOf({ text: '', status })).toBe(shown);
  });

  it.each([
    ['done', 'Worked for 2s'],
    ['stopped', 'Stopped after 2s'],
    ['failed', 'Failed for 2s'],
  ] as const)('the card of a %s run reads %s', async (status, header) => {
    render(<AgentProgressCard steps={[]} status={status} elapsedMs={2000} />);
    await act(async () => {});
    expect(screen.getByRole('button').textContent).toBe(header);
  });
});
