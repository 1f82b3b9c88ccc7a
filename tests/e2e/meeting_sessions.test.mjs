// The meeting state and saved-session commands of the real app: entries,
// restore and clear, the session files under the config folder, and the
// meeting profile store.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { keyIsFree } from './harness/key_grab.mjs';
import { pollUntil } from './harness/poll.mjs';

const moveKeyIsFree = (env) => keyIsFree(env, 'Right', 1 | 4 | 8);

describe('meeting sessions', { timeout: 240000 }, () => {
  let desktop;
  let sessions;
  const main = () => desktop.page('main');
  const invoke = (cmd, args) => main().invoke(cmd, args);

  before(async () => {
    desktop = await startDesktop();
    sessions = join(desktop.dirs.config, 'trovik', 'sessions');
    await main().exec(() => {
      window.__e2eMeeting = [];
      const record = (name) => (e) => window.__e2eMeeting.push({ name, payload: e.payload });
      return Promise.all(
        ['meeting-transcript', 'meeting-status', 'meeting-profile'].map((n) => window.__TROVIK__.event.listen(n, record(n))),
      ).then(() => null);
    });
  });
  after(() => desktop?.stop());

  const events = (name) => main().exec((n) => window.__e2eMeeting.filter((e) => e.name === n), name);
  const clearEvents = () => main().exec(() => ((window.__e2eMeeting.length = 0), null));
  const writeSession = (name, value) => {
    mkdirSync(sessions, { recursive: true });
    writeFileSync(join(sessions, name), typeof value === 'string' ? value : JSON.stringify(value));
  };

  it('adds entries with trimmed text, known speakers and rising ids', async () => {
    assert.deepEqual(await invoke('meeting_transcript'), { ok: [] });
    assert.deepEqual(await invoke('meeting_add_entry', { speaker: 'me', text: ' \n ' }), { err: 'Nothing to add.' });
    const cases = [
      ['them', '  word \n', 'them', 'word'],
      ['Me', 'hello', 'note', 'hello'],
      ['note', 'a note', 'note', 'a note'],
      ['robot', 'beep', 'note', 'beep'],
    ];
    const added = [];
    for (const [speaker, text, kept, stored] of cases) {
      const { ok } = await invoke('meeting_add_entry', { speaker, text });
      assert.equal(ok.speaker, kept);
      assert.equal(ok.text, stored);
      assert.deepEqual(Object.keys(ok).sort(), ['at_ms', 'id', 'speaker', 'text']);
      added.push(ok);
    }
    assert.deepEqual(
      added.map((e) => e.id),
      [1, 2, 3, 4],
    );
    assert.deepEqual((await invoke('meeting_transcript')).ok, added);
    const sent = await pollUntil(async () => (await events('meeting-transcript')).length === 4 && events('meeting-transcript'), {
      what: 'one meeting-transcript event per entry',
    });
    assert.deepEqual(
      sent.map((e) => e.payload),
      added,
    );
    assert.deepEqual(await invoke('meeting_add_entry', { speaker: 'me' }).then((r) => 'err' in r), true);
  });

  it('saves, lists newest first, reads and deletes session files', async () => {
    const long = 'x'.repeat(300);
    writeSession('five.json', { id: 'five', updated_ms: 5, transcript: [{ speaker: 'them', text: long }], cards: [{}] });
    writeSession('nine.json', { id: 'nine', updated_ms: 9, ended: false });
    writeSession('seven.json', { id: 'seven', updated_ms: 7 });
    writeSession('broken.json', '{"id":');
    writeSession('UPPER.JSON', { id: 'upper', updated_ms: 99 });
    const { ok: list } = await invoke('session_list');
    const ids = list.map((s) => s.id);
    // The meeting's own automatic save may be there too, newest of all.
    assert.deepEqual(
      ids.filter((id) => ['five', 'nine', 'seven'].includes(id)),
      ['nine', 'seven', 'five'],
    );
    assert.ok(!ids.includes('upper'));
    const five = list.find((s) => s.id === 'five');
    assert.equal(five.preview, 'x'.repeat(140));
    assert.equal(five.lines, 1);
    assert.equal(five.answers, 1);
    assert.equal(five.ended, true);
    assert.equal(list.find((s) => s.id === 'nine').ended, false);

    const value = { id: 'kept', any: ['thing', 1], transcript: [] };
    assert.deepEqual(await invoke('session_save', { id: 'kept', session: value }), { ok: null });
    assert.deepEqual(JSON.parse(readFileSync(join(sessions, 'kept.json'), 'utf8')), value);
    assert.deepEqual(await invoke('session_get', { id: 'kept' }), { ok: value });
    assert.deepEqual(await invoke('session_delete', { id: 'kept' }), { ok: null });
    assert.ok(!existsSync(join(sessions, 'kept.json')));
    assert.deepEqual(await invoke('session_delete', { id: 'kept' }), { ok: null });
    assert.deepEqual(await invoke('session_get', { id: 'kept' }), { err: 'That session could not be found.' });
    for (const id of ['a/b', '..', 'a.b', 'y'.repeat(65), ''])
      for (const cmd of ['session_get', 'session_delete', 'meeting_restore'])
        assert.deepEqual(await invoke(cmd, { id }), { err: 'Invalid session id.' }, `${cmd} ${id}`);
  });

  it('restores a session: raises the entry ids, saves the replaced one first and sends no entries', async () => {
    await clearEvents();
    const before = (await invoke('meeting_transcript')).ok;
    const saved = {
      id: 'old',
      mode: 'INTERVIEW',
      started_ms: 1.5,
      cards: [{ kind: 'answer' }],
      transcript: [
        { id: 3, speaker: 'them', text: 'three', at_ms: 1 },
        [9, 'me', 'nine', 2],
        { id: 5, speaker: 'them', text: 'five', at_ms: 3, extra: true },
      ],
    };
    writeSession('old.json', saved);
    const { ok } = await invoke('meeting_restore', { id: 'old' });
    assert.deepEqual(ok.session, saved);
    assert.equal(ok.status.mode, 'meeting');
    assert.equal(ok.status.live, false);
    assert.equal(ok.status.resumable, true);
    assert.deepEqual(
      (await invoke('meeting_transcript')).ok.map((e) => e.id),
      [3, 9, 5],
    );
    // The session it replaced was written before the switch.
    const replaced = await pollUntil(
      async () => {
        const { ok: l } = await invoke('session_list');
        return l.find((s) => s.lines === before.length && s.id.startsWith('s'));
      },
      { what: 'the replaced session saved' },
    );
    assert.ok(replaced);
    const { ok: next } = await invoke('meeting_add_entry', { speaker: 'me', text: 'after restore' });
    assert.equal(next.id, 10);
    assert.deepEqual(
      (await events('meeting-transcript')).map((e) => e.payload.id),
      [10],
    );
    assert.ok((await events('meeting-status')).length >= 1);
    // The restored meeting saves to its own file from now on.
    await pollUntil(
      () => existsSync(join(sessions, 'old.json')) && JSON.parse(readFileSync(join(sessions, 'old.json'), 'utf8')).transcript.length === 4,
      { what: 'the restored session saved under its id' },
    );

    writeSession('bad.json', { transcript: [{ id: 1, speaker: 'me', text: 'no time' }], mode: 'practice', started_ms: 7 });
    const { ok: bad } = await invoke('meeting_restore', { id: 'bad' });
    assert.equal(bad.status.mode, 'practice');
    assert.deepEqual(await invoke('meeting_transcript'), { ok: [] });
    writeSession('array.json', [1, 2]);
    const { ok: arr } = await invoke('meeting_restore', { id: 'array' });
    assert.deepEqual(arr.session, [1, 2]);
    assert.equal(arr.status.mode, 'meeting');
  });

  it('clear empties the meeting and deletes its file', async () => {
    await invoke('meeting_restore', { id: 'old' });
    await clearEvents();
    assert.deepEqual(await invoke('meeting_clear'), { ok: null });
    assert.deepEqual(await invoke('meeting_transcript'), { ok: [] });
    assert.ok(!existsSync(join(sessions, 'old.json')));
    const status = await pollUntil(async () => (await events('meeting-status'))[0], { what: 'meeting-status after clear' });
    assert.equal(status.payload.resumable, false);
    assert.equal(status.payload.warning, null);
  });

  it('keeps the profile whole and sets an unreadable one aside', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'meeting_profile.json');
    assert.deepEqual(await invoke('meeting_context_append', { field: 'about', text: '   ' }), { err: 'Nothing to add.' });
    const { ok: first } = await invoke('meeting_context_append', { field: 'about', text: 'I build TrovikDesk.' });
    assert.equal(first.about, 'I build TrovikDesk.');
    const { ok: second } = await invoke('meeting_context_append', { field: 'about', text: ' More. ' });
    assert.equal(second.about, 'I build TrovikDesk.\n\nMore.');
    assert.deepEqual((await invoke('meeting_get_profile')).ok, second);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).about, second.about);

    for (const text of ['{"about":"a","about":"b"}', '{"about":null}', 'not json']) {
      writeFileSync(file, text);
      assert.equal((await invoke('meeting_get_profile')).ok.about, '', text);
    }
    const { ok: appended } = await invoke('meeting_context_append', { field: 'projects', text: 'Atlas' });
    assert.equal(appended.projects, 'Atlas');
    assert.equal(readFileSync(`${file}.invalid`, 'utf8'), 'not json');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).projects, 'Atlas');
    const profileEvents = await events('meeting-profile');
    assert.ok(profileEvents.length >= 3);
  });

  it('places the copilot bar at the top centre, moves it with the keys while shown and clamps its size', async () => {
    assert.deepEqual(await invoke('copilot_insert', { text: ' \n ', mode: 'paste' }), { err: 'Nothing to insert.' });
    assert.deepEqual(await invoke('copilot_insert', { text: 'hello', mode: 'type' }), {
      err: 'Click into the app you want to insert into first, then try again.',
    });
    assert.deepEqual(await invoke('copilot_insert_cancel'), { ok: null });

    await desktop.x.xdotool('mousemove', '200', '300');
    assert.deepEqual(await invoke('copilot_show'), { ok: null });
    const shown = await desktop.waitMapped('copilot');
    const root = await desktop.x.rootSize();
    assert.equal(shown.x, Math.trunc((root.width - shown.width) / 2));
    assert.equal(shown.y, 12);

    const id = await desktop.xWindow('copilot');
    await pollUntil(
      async () => {
        await desktop.x.xdotool('key', 'ctrl+alt+shift+Right');
        return (await desktop.x.info(id)).x >= shown.x + 48;
      },
      { what: 'the move key to be registered' },
    );
    assert.equal((await desktop.x.info(id)).x % 48, shown.x % 48);

    assert.deepEqual(await invoke('copilot_resize', { width: 100, height: 10 }), { ok: null });
    await pollUntil(async () => {
      const info = await desktop.x.info(id);
      return info.width === 320 && info.height === 48;
    }, { what: 'the bar at its smallest size' });
    assert.deepEqual(await invoke('copilot_resize', { width: 'wide', height: 10 }).then((r) => 'err' in r), true);

    assert.equal(await moveKeyIsFree(desktop.env), false, 'the shown bar holds its move keys');
    assert.deepEqual(await invoke('copilot_hide'), { ok: null });
    await desktop.waitMapped('copilot', false);
    await pollUntil(() => moveKeyIsFree(desktop.env), { what: 'the move keys released after the hide' });
  });
});
