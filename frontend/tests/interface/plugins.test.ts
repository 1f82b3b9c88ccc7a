import { afterEach, describe, expect, it } from 'vitest';
import * as p from '../../src/platform/plugins';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => native?.uninstall());

const meta = { rid: 4, currentVersion: '0.2.26', version: '0.2.27', date: null, body: 'Notes', rawJson: {} };

describe('framework plugin calls keep the names and shapes the native plugins take', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['check', () => p.check({ timeout: 30000 }), 'plugin:updater|check', { timeout: 30000 }],
    ['install', () => p.updaterInstall(4), 'plugin:updater|install', { rid: 4 }],
    ['release', () => p.closeResource(4), 'plugin:resources|close', { rid: 4 }],
    ['restart', () => p.relaunch(), 'plugin:process|restart', {}],
    ['open a URL', () => p.openUrl('https://example.com/x'), 'plugin:opener|open_url', { url: 'https://example.com/x' }],
    ['open a URL with a program', () => p.openUrl('https://e.x', 'firefox'), 'plugin:opener|open_url', { url: 'https://e.x', with: 'firefox' }],
    [
      'open dialog',
      () => p.openDialog({ directory: true, title: 'Pick' }),
      'plugin:dialog|open',
      { options: { directory: true, title: 'Pick' } },
    ],
    ['save dialog', () => p.saveDialog({ defaultPath: '/tmp/a.docx' }), 'plugin:dialog|save', { options: { defaultPath: '/tmp/a.docx' } }],
  ])('%s', async (_n, call, cmd, args) => {
    native = installFakeNative({ [cmd]: () => null });
    await call();
    expect(native.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ['download', (u: p.Update, on: (e: p.DownloadEvent) => void) => u.download(on), 'plugin:updater|download'],
    ['downloadAndInstall', (u: p.Update, on: (e: p.DownloadEvent) => void) => u.downloadAndInstall(on), 'plugin:updater|download_and_install'],
  ])('%s sends the update id and a progress channel that reaches the handler', async (_n, call, cmd) => {
    let channel: { onmessage: (m: unknown) => void; toJSON(): string } | undefined;
    native = installFakeNative({
      'plugin:updater|check': () => meta,
      [cmd]: (args) => {
        channel = args.onEvent as typeof channel;
        channel!.onmessage({ event: 'Started', data: { contentLength: 10 } });
        return null;
      },
    });
    const update = (await p.check())!;
    expect(update).toMatchObject({ rid: 4, version: '0.2.27', body: 'Notes' });
    const events: p.DownloadEvent[] = [];
    await call(update, (e) => events.push(e));
    expect(native.argsOf(cmd)[0].rid).toBe(4);
    expect(JSON.stringify(native.argsOf(cmd)[0])).toMatch(/"onEvent":"__CHANNEL__:\d+"/);
    expect(events).toEqual([{ event: 'Started', data: { contentLength: 10 } }]);
  });

  it('check answers null when there is no update', async () => {
    native = installFakeNative({ 'plugin:updater|check': () => null });
    expect(await p.check()).toBeNull();
  });
});
