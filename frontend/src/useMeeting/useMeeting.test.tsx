import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../../tests/fakeNative';
import { sessionMarkdown } from './exportSession';
import { useMeeting } from './useMeeting';
import type { SessionRecord, Speaker, TranscriptEntry } from './types';

const LIVE = { live: true, mode: 'meeting', mic: true, system: true, started_at_ms: 1, warning: null, streaming: false };
const QUESTION = 'so what is your biggest weakness?';

let native: FakeNative;
let answers: string[];
function install() {
  answers = [];
  native = installFakeNative({
    meeting_status: () => LIVE,
    meeting_transcript: () => [],
    session_list: () => [],
    meeting_get_profile: () => ({ about: '', projects: '', session_context: '', style: '', sources: [], research: '', skip_context: false }),
    meeting_assist: (a) => new Promise((resolve) => answers.push(String(a.action)) && setTimeout(() => resolve({ text: 'answer', screen: null }), 10)),
  });
}

const entry = (id: number, speaker: Speaker, text: string, at_ms = id * 10000): TranscriptEntry => ({ id, speaker, text, at_ms });

async function mounted() {
  const hook = renderHook(() => useMeeting());
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  return hook;
}
// Fake timers, the given settings and a fresh fake native side for each test of a group.
function withFakeNative(settings: Record<string, string> = {}) {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    for (const [key, value] of Object.entries(settings)) localStorage.setItem(key, value);
    install();
  });
  afterEach(() => {
    vi.useRealTimers();
    native.uninstall();
  });
}

const say = async (e: TranscriptEntry) => act(async () => native.emit('meeting-transcript', e));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe('the automatic answer', () => {
  withFakeNative({ 'trovik-auto-answer': 'on', 'trovik-copilot-bar': 'off' });

  it('answers 900 ms after a question, and a growing turn at most twice', async () => {
    const { result } = await mounted();
    await say(entry(1, 'them', QUESTION, 1000));
    await wait(899);
    expect(answers).toEqual([]);
    await wait(1);
    expect(answers).toEqual(['suggest']);
    await wait(20);
    // 20 more characters: not enough for a second answer.
    await say(entry(2, 'them', 'and how you fixed it', 2000));
    await wait(1000);
    expect(answers).toHaveLength(1);
    await say(entry(3, 'them', 'and what you learned about yourself', 3000));
    await wait(1000);
    expect(answers).toHaveLength(2);
    await say(entry(4, 'them', 'and what you would do differently next time around?', 4000));
    await wait(1000);
    expect(answers).toHaveLength(2);
    expect(result.current.cards).toHaveLength(2);
  });

  it('waits while their partial shows', async () => {
    await mounted();
    await act(async () => native.emit('meeting-transcript-partial', { speaker: 'them', text: 'and also' }));
    await say(entry(1, 'them', QUESTION));
    await wait(2000);
    expect(answers).toEqual([]);
    await act(async () => native.emit('meeting-transcript-partial', { speaker: 'them', text: '' }));
    await wait(900);
    expect(answers).toEqual(['suggest']);
  });

  it.each([
    ['the copilot bar is enabled', () => localStorage.setItem('trovik-copilot-bar', 'on')],
    ['the setting is off', () => localStorage.setItem('trovik-auto-answer', 'off')],
    ['the meeting is practice', () => (native.handlers.meeting_status = () => ({ ...LIVE, mode: 'practice' }))],
    ['the meeting is not live', () => (native.handlers.meeting_status = () => ({ ...LIVE, live: false }))],
  ])('never answers when %s', async (_name, arrange) => {
    arrange();
    await mounted();
    await say(entry(1, 'them', QUESTION));
    await wait(3000);
    expect(answers).toEqual([]);
  });
});

describe('answer cards', () => {
  withFakeNative();

  it('a suggestion answers their pending question, streams deltas into its card and ends with the whole answer', async () => {
    const { result } = await mounted();
    await say(entry(1, 'them', QUESTION));
    await say(entry(2, 'me', 'hmm', 20000));
    let asked: Promise<void>;
    await act(async () => {
      asked = result.current.assist('suggest');
    });
    const args = native.argsOf('meeting_assist')[0];
    expect(args).toMatchObject({ action: 'suggest', question: QUESTION, includeScreen: false });
    const card = result.current.cards[0];
    expect(card).toMatchObject({ id: args.requestId, pending: true, context: QUESTION, label: 'What should I say?' });
    await act(async () => {
      native.emit('meeting-answer-delta', { id: card.id, delta: 'Say ' });
      native.emit('meeting-answer-delta', { id: 'another card', delta: 'x' });
      native.emit('meeting-answer-delta', { id: card.id, delta: 'this' });
    });
    expect(result.current.cards[0].text).toBe('Say this');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
      await asked;
    });
    expect(result.current.cards[0]).toMatchObject({ text: 'answer', pending: false });
    await act(async () => native.emit('meeting-answer-delta', { id: card.id, delta: ' late' }));
    expect(result.current.cards[0].text).toBe('answer');
  });

  it('keeps at most 30 cards, newest first, and marks only a failed one', async () => {
    native.handlers.meeting_assist = (a) => {
      if (a.question === 'fails') throw new Error('Backend down');
      return { text: String(a.question), screen: null };
    };
    const { result } = await mounted();
    for (let i = 0; i < 31; i++) await act(async () => result.current.assist('ask', i === 30 ? 'fails' : `q${i}`));
    expect(result.current.cards).toHaveLength(30);
    expect(result.current.cards[0]).toMatchObject({ label: 'fails', error: 'Backend down', pending: false });
    expect(result.current.cards[1]).toMatchObject({ label: 'q29', text: 'q29' });
    expect(result.current.cards.at(-1)?.label).toBe('q1');
  });

  it('a restored session gives its cards newest first with labels and context', async () => {
    native.handlers.meeting_restore = () => ({
      status: { ...LIVE, live: false, mode: '', resumable: true },
      session: {
        id: 's1', title: 'Call', mode: 'practice', started_ms: 1, updated_ms: 2, ended: false,
        transcript: [entry(7, 'them', 'hello')],
        cards: [
          { id: 'a', action: 'ask', question: 'why?', text: 'because', at_ms: 5 },
          { id: 'b', action: 'suggest', question: 'what now', text: 'go', at_ms: 6 },
          { id: 'c', action: 'mystery', question: null, text: 'x', at_ms: 7 },
        ],
      },
    });
    const { result } = await mounted();
    await act(async () => result.current.openSession('s1'));
    expect(result.current.cards.map((c) => [c.id, c.label, c.context, c.startedAt])).toEqual([
      ['c', 'Answer', undefined, 7],
      ['b', 'What should I say?', 'what now', 6],
      ['a', 'why?', undefined, 5],
    ]);
    expect(result.current.transcript).toHaveLength(1);
    expect(result.current.resumable).toBe(true);
    await act(async () => result.current.resume());
    expect(native.argsOf('meeting_start')[0]).toMatchObject({ mode: 'practice', captureMic: true, captureSystem: false, resume: true });
  });

  it('lists a transcript entry once though it comes as an event and in a reload', async () => {
    const { result } = await mounted();
    await say(entry(1, 'them', 'hello'));
    await say(entry(1, 'them', 'hello'));
    expect(result.current.transcript).toHaveLength(1);
  });

  it('keeps the lines heard by event while the mount load was under way, each once, in order', async () => {
    let answer!: (t: TranscriptEntry[]) => void;
    native.handlers.meeting_transcript = () => new Promise((r) => (answer = r));
    const { result } = await mounted();
    await say(entry(2, 'me', 'second'));
    await say(entry(3, 'them', 'third'));
    await act(async () => answer([entry(1, 'them', 'first'), entry(2, 'me', 'second')]));
    expect(result.current.transcript.map((e) => e.text)).toEqual(['first', 'second', 'third']);
  });

  it.each([
    ['fails: the paused call keeps its lines and answers', () => Promise.reject('Microphone busy'), 1, 1],
    ['succeeds: it starts empty', () => Promise.resolve(LIVE), 0, 0],
  ])('a "New session" that %s', async (_name, answer, lines, cards) => {
    native.handlers.meeting_status = () => ({ ...LIVE, live: false, resumable: true });
    native.handlers.meeting_transcript = () => [entry(1, 'them', 'before the pause')];
    const { result } = await mounted();
    await act(async () => void result.current.assist('ask', 'what did they say?'));
    await wait(10);
    native.handlers.meeting_start = answer;
    await act(async () => result.current.start('meeting', true, true));
    expect([result.current.transcript.length, result.current.cards.length]).toEqual([lines, cards]);
  });
});

describe('levels', () => {
  withFakeNative();

  it('are heard only while the owner asks for them, and start from silence when it asks again', async () => {
    const hook = renderHook(({ levels }) => useMeeting({ levels }), { initialProps: { levels: true } });
    await wait(0);
    const level = (mic: number, system: number) => act(async () => native.emit('meeting-level', { mic, system }));
    await level(0.5, 0.25);
    expect(hook.result.current.levels).toEqual({ mic: 0.5, system: 0.25 });

    hook.rerender({ levels: false });
    await wait(0);
    expect(native.listening('meeting-level')).toBe(0);
    expect(hook.result.current.levels).toEqual({ mic: 0, system: 0 });

    hook.rerender({ levels: true });
    await wait(0);
    expect(native.listening('meeting-level')).toBe(1);
    await level(0.75, 0);
    expect(hook.result.current.levels).toEqual({ mic: 0.75, system: 0 });
  });
});

describe('sessionMarkdown', () => {
  it('writes the transcript with speaker names and the answers', () => {
    const session: SessionRecord = {
      id: 's1', title: 'Call · Jan 1, 10:00', mode: 'interview', started_ms: 1700000000000, updated_ms: 0, ended: true,
      transcript: [entry(1, 'them', 'hi'), entry(2, 'me', 'hello'), entry(3, 'coach', 'next'), entry(4, 'robot' as Speaker, 'beep')],
      cards: [
        { id: 'a', action: 'ask', question: 'why?', text: 'because', at_ms: 1 },
        { id: 'b', action: 'summary', question: null, text: 'sum', at_ms: 2 },
        { id: 'c', action: 'odd', question: null, text: 'x', at_ms: 3 },
      ],
    };
    const lines = sessionMarkdown(session).split('\n');
    expect(lines[0]).toBe('# Call · Jan 1, 10:00');
    expect(lines[1]).toBe(`interview · ${new Date(1700000000000).toLocaleString()}`);
    expect(lines.slice(2)).toEqual([
      '', '## Transcript', '**Them:** hi', '**Me:** hello', '**Coach:** next', '**Note:** beep',
      '', '## Answers', '### why?', 'because', '', '### Summary so far', 'sum', '', '### Answer', 'x', '',
    ]);
  });

  it('leaves the time empty without a start and the answers out without cards', () => {
    const text = sessionMarkdown({ id: 's', title: 'T', mode: 'meeting', started_ms: 0, updated_ms: 0, ended: true, transcript: [], cards: [] } as SessionRecord);
    expect(text).toBe('# T\nmeeting · \n\n## Transcript');
  });
});
