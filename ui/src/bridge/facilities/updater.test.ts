import { afterEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../fake';
import { setBridge } from '../client';
import { check, DownloadEvent, UPDATER_PROGRESS_EVENT } from './updater';

const found = { version: '0.3.78', currentVersion: '0.3.77', date: '2026-12-01T10:00:00Z', body: 'Fixes', rid: 3 };

describe('updater wrapper', () => {
  afterEach(() => setBridge(null as never));

  it('answers null when there is no update and passes the check error on', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:updater|check', () => null);
    expect(await check()).toBeNull();
    fake.on('plugin:updater|check', () => {
      throw new Error('Could not fetch a valid release JSON from the remote');
    });
    await expect(check()).rejects.toBe('Could not fetch a valid release JSON from the remote');
  });

  it('reports progress sent as events, only for its own update', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:updater|check', () => found);
    fake.on('plugin:updater|download_and_install', (args) => {
      expect(args.rid).toBe(3);
      fake.emitToPage(UPDATER_PROGRESS_EVENT, { rid: 3, event: 'Started', data: { contentLength: 10 } });
      fake.emitToPage(UPDATER_PROGRESS_EVENT, { rid: 9, event: 'Progress', data: { chunkLength: 99 } });
      fake.emitToPage(UPDATER_PROGRESS_EVENT, { rid: 3, event: 'Progress', data: { chunkLength: 10 } });
      fake.emitToPage(UPDATER_PROGRESS_EVENT, { rid: 3, event: 'Finished' });
      return null;
    });
    const update = await check();
    expect(update?.version).toBe('0.3.78');
    expect(update?.body).toBe('Fixes');
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual([
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ]);
    expect(fake.isListening(UPDATER_PROGRESS_EVENT)).toBe(false);
    expect(fake.openChannels.size).toBe(0);
  });

  it('reports progress sent on its channel and installs by rid', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:updater|check', () => found);
    fake.on('plugin:updater|download', (args) => {
      const id = Number(String(args.onEvent).replace('__CHANNEL__:', ''));
      expect(fake.openChannels.has(id)).toBe(true);
      for (const m of [{ event: 'Started', data: {} }, { event: 'Finished' }])
        fake.pushToChannel(id, new TextEncoder().encode(JSON.stringify(m)));
      return null;
    });
    fake.on('plugin:updater|install', () => null);
    const update = (await check())!;
    const seen: DownloadEvent[] = [];
    await update.download((e) => seen.push(e));
    expect(seen).toEqual([{ event: 'Started', data: {} }, { event: 'Finished' }]);
    await update.install();
    expect(fake.calls.at(-1)).toEqual({ cmd: 'plugin:updater|install', args: { rid: 3 } });
  });

  it('cleans up and rejects with the facility text when the package does not verify', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:updater|check', () => found);
    fake.on('plugin:updater|download_and_install', () => {
      throw new Error('The signature verification failed');
    });
    const update = (await check())!;
    await expect(update.downloadAndInstall()).rejects.toBe('The signature verification failed');
    expect(fake.isListening(UPDATER_PROGRESS_EVENT)).toBe(false);
    expect(fake.openChannels.size).toBe(0);
  });
});
