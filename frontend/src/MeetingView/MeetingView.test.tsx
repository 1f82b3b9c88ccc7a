import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../../tests/fakeNative';
import { EMPTY_PROFILE, useMeeting, type SessionSummary } from '../useMeeting';
import { MeetingView } from './MeetingView';
import { fillBlankFields, ACCOUNT_EMPTY, FILLED, NOTHING_CHANGED } from './profileFill';

const IDLE = { live: false, mode: '', mic: false, system: false, started_at_ms: null, warning: null };
const summary = (i: number, over: Partial<SessionSummary> = {}): SessionSummary => ({
  id: `s${i}`,
  title: `Call ${i}`,
  mode: 'meeting',
  started_ms: 1,
  updated_ms: Date.now(),
  ended: true,
  lines: 3,
  answers: 0,
  preview: `preview ${i}`,
  ...over,
});

let native: FakeNative;
function install(sessions: SessionSummary[] = []) {
  native = installFakeNative({
    meeting_status: () => IDLE,
    meeting_transcript: () => [],
    session_list: () => sessions,
    meeting_get_profile: () => EMPTY_PROFILE,
    meeting_start: (a) => ({ ...IDLE, live: true, mode: a.mode, mic: a.captureMic, system: a.captureSystem, started_at_ms: Date.now() }),
  });
}

function Harness() {
  return <MeetingView meeting={useMeeting()} onClose={() => {}} />;
}
async function mount() {
  render(<Harness />);
  await act(async () => {});
}
const startButton = () => screen.getByRole('button', { name: /Start listening|Start practice/ });

describe('the start screen', () => {
  beforeEach(() => {
    localStorage.clear();
    install();
  });
  afterEach(() => {
    cleanup();
    native.uninstall();
  });

  it.each([
    ['both sources on', [], false],
    ['microphone off, computer audio on', ['My microphone'], false],
    ['both off', ['My microphone', 'Computer audio'], true],
  ])('meeting mode with %s: disabled %s', async (_name, off, disabled) => {
    await mount();
    for (const label of off) fireEvent.click(screen.getByRole('switch', { name: label }));
    expect(startButton()).toHaveProperty('disabled', disabled);
  });

  it('practice hides computer audio, needs the microphone and starts without the other side', async () => {
    await mount();
    fireEvent.click(screen.getByRole('button', { name: /^Practice/ }));
    expect(screen.queryByRole('switch', { name: 'Computer audio' })).toBeNull();
    expect(startButton().textContent).toBe('Start practice');
    fireEvent.click(screen.getByRole('switch', { name: 'My microphone' }));
    expect(startButton()).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('switch', { name: 'My microphone' }));
    await act(async () => fireEvent.click(startButton()));
    expect(native.argsOf('meeting_start')[0]).toMatchObject({ mode: 'practice', captureMic: true, captureSystem: false });
  });

  it('choosing Meeting again turns computer audio back on', async () => {
    await mount();
    fireEvent.click(screen.getByRole('button', { name: /^Practice/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Meeting/ }));
    expect(screen.getByRole('switch', { name: 'Computer audio' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('recent calls and the interrupted offer', () => {
  afterEach(() => {
    cleanup();
    native.uninstall();
  });

  it.each([
    ['an interrupted call with lines is offered', [summary(1, { ended: false })], true],
    ['one without lines is not', [summary(1, { ended: false, lines: 0 })], false],
  ])('%s', async (_name, sessions, offered) => {
    install(sessions);
    await mount();
    expect(screen.queryByText('Your last call was interrupted') !== null).toBe(offered);
  });

  it('shows a search above five calls and names a query that matches nothing', async () => {
    install([1, 2, 3, 4, 5, 6].map((i) => summary(i)));
    await mount();
    const search = screen.getByPlaceholderText('Search');
    fireEvent.change(search, { target: { value: 'preview 4' } });
    expect(screen.getAllByText(/^Call \d$/).map((e) => e.textContent)).toEqual(['Call 4']);
    fireEvent.change(search, { target: { value: 'zebra' } });
    expect(screen.getByText('No calls match “zebra”.')).toBeTruthy();
  });

  it('five calls have no search; the delete asks first', async () => {
    install([1, 2, 3, 4, 5].map((i) => summary(i, { answers: i })));
    native.handlers.session_delete = () => null;
    await mount();
    expect(screen.queryByPlaceholderText('Search')).toBeNull();
    const row = screen.getByText('Call 2').closest('li') as HTMLElement;
    expect(within(row).getByText(/Meeting · Today \d\d:\d\d · 3 lines · 2 answers/)).toBeTruthy();
    fireEvent.click(within(row).getByRole('button', { name: 'Delete this call' }));
    expect(native.argsOf('session_delete')).toEqual([]);
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Delete?' })));
    expect(native.argsOf('session_delete')).toEqual([{ id: 's2' }]);
  });
});

// A promise the test settles when it chooses.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('what the user typed survives a slow or failed answer', () => {
  afterEach(() => {
    cleanup();
    native.uninstall();
  });
  const LIVE = { ...IDLE, live: true, mode: 'meeting', mic: true, system: true, started_at_ms: Date.now() };

  it.each([
    ['comes back into the empty field', null, 'they asked about pricing'],
    ['leaves what was typed since alone', 'my next line', 'my next line'],
  ])('a line the native side fails to add %s', async (_name, typedMeanwhile, shown) => {
    install();
    native.handlers.meeting_status = () => LIVE;
    const add = deferred<never>();
    native.handlers.meeting_add_entry = () => add.promise;
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'They said' }));
    const field = document.querySelector('.meeting-composer textarea') as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: 'they asked about pricing' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    if (typedMeanwhile) fireEvent.change(field, { target: { value: typedMeanwhile } });
    await act(async () => add.reject('Meeting is not running'));
    expect(field.value).toBe(shown);
    expect(native.argsOf('meeting_add_entry')).toEqual([{ speaker: 'them', text: 'they asked about pricing' }]);
  });

  it('"Fill empty fields from Nolari" keeps what was typed while it loaded', async () => {
    install();
    const answer = deferred<unknown>();
    native.handlers.memory_api = () => answer.promise;
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Add my context' }));
    fireEvent.click(screen.getByRole('button', { name: 'Fill empty fields from Nolari' }));
    const about = screen.getByLabelText('About me') as HTMLTextAreaElement;
    fireEvent.change(about, { target: { value: 'Typed while loading.' } });
    await act(async () => answer.resolve({ profile: { about: 'From the account.', projects: 'Rocket API', style: 'brief' } }));
    expect(about.value).toBe('Typed while loading.');
    expect((screen.getByLabelText('Projects & responsibilities') as HTMLTextAreaElement).value).toBe('Rocket API');
    expect((screen.getByLabelText('Answer style') as HTMLTextAreaElement).value).toBe('brief');
  });
});

describe('filling blank fields from the account profile', () => {
  const account = { name: 'Ada', role: 'Engineer', employer: 'Acme', location: 'Berlin', about: 'Likes rockets.', contacts: [{ relation: 'manager', name: 'Bo' }], projects: 'Rocket API', style: 'brief' };
  it.each([
    [
      'all blank',
      EMPTY_PROFILE,
      { about: 'Ada, Engineer at Acme, Berlin\nLikes rockets.', projects: 'Rocket API\nPeople: manager: Bo', style: 'brief' },
      FILLED,
    ],
    ['about already written', { ...EMPTY_PROFILE, about: 'Mine.' }, { about: 'Mine.', projects: 'Rocket API\nPeople: manager: Bo', style: 'brief' }, FILLED],
    ['everything written', { ...EMPTY_PROFILE, about: 'a', projects: 'b', style: 'c' }, { about: 'a', projects: 'b', style: 'c' }, NOTHING_CHANGED],
  ])('%s', (_name, draft, want, message) => {
    const out = fillBlankFields(draft, account);
    expect({ about: out.profile.about, projects: out.profile.projects, style: out.profile.style }).toEqual(want);
    expect(out.message).toBe(message);
  });
  it('an empty account says so', () => {
    expect(fillBlankFields(EMPTY_PROFILE, {}).message).toBe(ACCOUNT_EMPTY);
  });
});
