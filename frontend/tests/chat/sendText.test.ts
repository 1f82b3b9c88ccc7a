import { afterEach, describe, expect, it } from 'vitest';
import {
  buildAttachmentContext,
  cleanStoredUserMessage,
  friendlyChatError,
  isLiveTask,
  titleOf,
  wantsWebSearch,
} from '../../src/main/chat/sendText';
import { underSendLock } from '../../src/main/chat/sendLock';
import type { ComposerAttachment } from '../../src/main/chat/types';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
afterEach(() => native?.uninstall());

describe('friendly error text', () => {
  it.each([
    ['Error: not signed in', "You're not signed in. Open Settings to sign in first."],
    ['request timed out after 30s', "Can't reach Nolari Vantor. Check your internet connection and try again."],
    ['Connection refused', "Can't reach Nolari Vantor. Check your internet connection and try again."],
    ['Empty response from model', "The model didn't respond after several tries - it may be under heavy load. Try again in a moment."],
    ['hit the step limit', 'That task took more steps than I could finish in one go - try breaking it into smaller steps.'],
    ['Daily message limit reached', "You've hit today's free message limit. It resets daily - try again tomorrow."],
    ['PERMISSION_DENIED: referer blocked', expect.stringContaining('misconfigured')],
    ['RESOURCE_EXHAUSTED', expect.stringContaining('quota/billing')],
    ['HTTP 429', 'Too many requests right now - wait a few seconds and try again.'],
    ['something odd', 'something odd'],
  ])('%s', (raw, shown) => {
    expect(friendlyChatError(raw)).toEqual(shown);
    expect(friendlyChatError(new Error(raw))).toEqual(shown);
  });

  it('the first matching rule wins: a network error that mentions 429 is a network error', () => {
    expect(friendlyChatError('network error 429')).toMatch(/^Can't reach/);
  });
});

describe('texts of a send', () => {
  it.each([
    ['  hello   there \n world ', 'hello there world'],
    ['', 'New chat'],
    ['   ', 'New chat'],
    ['x'.repeat(60), 'x'.repeat(60)],
    ['x'.repeat(61), 'x'.repeat(59) + '…'],
  ])('title of %j', (text, title) => expect(titleOf(text)).toBe(title));

  it.each([
    ['what is the latest on rust?', true],
    ['Search for cats', true],
    ['TODAY please', true],
    ['newsletter draft', true],
    ['recurrent neural nets', true],
    ['explain closures', false],
    ['please search this', false],
  ])('web search for %j is %s', (text, on) => expect(wantsWebSearch(text)).toBe(on));

  it.each([
    ['/live open the app', true],
    ['  /LIVE do it', true],
    ['/lively', false],
    ['go /live', false],
  ])('%j is live: %s', (text, live) => expect(isLiveTask(text)).toBe(live));
});

describe('attachment context', () => {
  const img = (n: string): ComposerAttachment => ({ id: n, kind: 'image', dataUrl: `data:image/png;base64,${n}`, name: n });
  const file = (path: string): ComposerAttachment => ({ id: path, kind: 'file', path, name: path.split('/').pop()! });

  it('keeps the first image and drops the second without an entry', async () => {
    native = installFakeNative();
    expect(await buildAttachmentContext([img('a'), img('b')])).toEqual({ context: '', image: 'data:image/png;base64,a' });
  });

  it('an image file after an image chip is not sent', async () => {
    native = installFakeNative({ fs_read_data_url: () => 'data:x' });
    const r = await buildAttachmentContext([img('a'), file('/p/shot.PNG')]);
    expect(r.image).toBe('data:image/png;base64,a');
    expect(r.context).toBe('[Attached image: /p/shot.PNG - not sent, only one image fits in a message]');
    expect(native.commands('fs_read_data_url')).toHaveLength(0);
  });

  it('reads an image file into the image, or says why not', async () => {
    native = installFakeNative({ fs_read_data_url: ({ path }) => (path === '/a.jpg' ? 'data:jpg' : (() => { throw new Error('denied'); })()) });
    expect(await buildAttachmentContext([file('/a.jpg')])).toEqual({ context: '[Attached image: /a.jpg]', image: 'data:jpg' });
    expect((await buildAttachmentContext([file('/b.webp')])).context).toBe('[Attached image: /b.webp - could not read it: denied]');
  });

  it.each([
    [100, 'x'.repeat(100)],
    [20_000, 'x'.repeat(20_000)],
    [25_000, 'x'.repeat(20_000) + '\n… (truncated)'],
  ])('a %i-character document is sent fenced as expected', async (n, body) => {
    native = installFakeNative({ fs_extract_text: () => 'x'.repeat(n) });
    const r = await buildAttachmentContext([file('/d/report.pdf')]);
    expect(r.context).toBe('[Attached file: /d/report.pdf]\n```\n' + body + '\n```');
  });

  it('a document that cannot be read gives the failure entry and the send goes on', async () => {
    native = installFakeNative();
    const r = await buildAttachmentContext([file('/d/x.bin'), { id: 's', kind: 'snippet', text: 'ok', title: 'T' }]);
    expect(r.context).toBe(
      '[Attached: /d/x.bin - no text preview (Command fs_extract_text not found). Use list_directory / read_file / open_app on this path if you need its contents.]\n\n[T]\n```\nok\n```',
    );
  });

  it('a long snippet keeps its last 40,000 characters', async () => {
    native = installFakeNative();
    const text = 'a' + 'b'.repeat(40_000);
    const r = await buildAttachmentContext([{ id: 's', kind: 'snippet', text, title: 'Pasted' }]);
    expect(r.context).toBe('[Pasted]\n```\n… (earlier output trimmed)\n' + 'b'.repeat(40_000) + '\n```');
  });

  it('an attached conversation brings ten messages cut at 400 characters', async () => {
    native = installFakeNative({
      get_conversation_messages: () => [
        { role: 'user', content: 'hi' },
        { role: 'assistant', content: 'y'.repeat(500) },
      ],
    });
    const r = await buildAttachmentContext([{ id: 'c', kind: 'conversation', conversationId: 'c1', title: 'Old' }]);
    expect(r.context).toBe(`[Attached conversation "Old"]\nuser: hi\nassistant: ${'y'.repeat(400)}`);
    expect(native.argsOf('get_conversation_messages')).toEqual([{ id: 'c1', limit: 10 }]);
    native.handlers.get_conversation_messages = () => {
      throw new Error('gone');
    };
    expect((await buildAttachmentContext([{ id: 'c', kind: 'conversation', conversationId: 'c1', title: 'Old' }])).context).toBe(
      '[Attached conversation "Old" - could not load it: gone]',
    );
  });
});

describe('cleaning a stored user message', () => {
  it.each([
    ['[Project folder: /home/u/p - work inside this folder and use absolute paths under it for files and shell commands.]\n\nfix the build', 'fix the build'],
    ['[CONTEXT]\nstuff\n[TASK]\nreal task', 'real task'],
    ['Application: Firefox\nWindow: Docs\nThe user asks: what is this page', 'what is this page'],
    ['[ZUVAVEZ HOVER CONTEXT]\nApplication: Code\nHovered element: button', 'What is this?'],
    ['[SCREEN_2 CONTEXT-X]\nplain line\n  URL: http://x\nSelected text: abc', 'plain line'],
    ['[Attached file: /a.txt]\nbody', '[Attached file: /a.txt]\nbody'],
    ['[SCREEN]\nPage: x', '[SCREEN]\nPage: x'],
    ['just typed', 'just typed'],
    ['[lower] tag kept', '[lower] tag kept'],
  ])('%j', (stored, shown) => expect(cleanStoredUserMessage(stored)).toBe(shown));
});

describe('send lock', () => {
  it('binds and starts one send at a time, without waiting for the call to settle', async () => {
    const log: string[] = [];
    let releaseBindA!: () => void;
    const bindA = new Promise<void>((r) => (releaseBindA = r));
    const never = new Promise<string>(() => {});
    void underSendLock(
      () => bindA.then(() => void log.push('bind A')),
      () => (log.push('start A'), never),
    );
    const b = underSendLock(
      async () => void log.push('bind B'),
      async () => (log.push('start B'), 'B'),
    );
    await flush();
    expect(log).toEqual([]);
    releaseBindA();
    expect(await b).toBe('B');
    expect(log).toEqual(['bind A', 'start A', 'bind B', 'start B']);
  });

  it('starts nothing when the bind fails, and the next send still gets the lock', async () => {
    const started: string[] = [];
    const failed = underSendLock(
      () => Promise.reject(new Error('no such conversation')),
      async () => void started.push('A'),
    );
    await expect(failed).rejects.toThrow('no such conversation');
    await underSendLock(async () => {}, async () => void started.push('B'));
    expect(started).toEqual(['B']);
  });
});

describe('binding outside a send', () => {
  it('waits for a send that is binding, and fails as its call fails', async () => {
    const { underBindLock } = await import('../../src/main/chat/sendLock');
    const log: string[] = [];
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    void underSendLock(
      () => slow.then(() => void log.push('bind send')),
      async () => void log.push('start send'),
    );
    const open = underBindLock(async () => void log.push('bind open'));
    await flush();
    expect(log).toEqual([]);
    release();
    await open;
    expect(log).toEqual(['bind send', 'start send', 'bind open']);
    await expect(underBindLock(() => Promise.reject(new Error('x')))).rejects.toThrow('x');
  });
});
