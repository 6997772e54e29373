import { afterEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../fake';
import { setBridge } from '../client';
import { Database } from './sql';
import { desktopFetch } from './http';
import { readFile, writeFile } from './fs';
import { base64ToBytes, bytesToBase64 } from './base64';
import { open, writeClipboardText } from './dialog';
import { currentWindow, monitorFromPoint } from './window';

describe('facility wrappers', () => {
  afterEach(() => setBridge(null as never));

  it('passes SQL values separately from the statement', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:sql|load', (a) => a.db);
    fake.on('plugin:sql|execute', () => [1, 42]);
    fake.on('plugin:sql|select', () => [{ id: 'r1' }]);
    const db = await Database.load();
    expect(await db.execute('INSERT INTO t (a) VALUES ($1)', ["x'); --"])).toEqual({
      rowsAffected: 1,
      lastInsertId: 42,
    });
    expect(await db.select('SELECT id FROM t WHERE a = $1', [1])).toEqual([{ id: 'r1' }]);
    expect(fake.calls[1]).toEqual({
      cmd: 'plugin:sql|execute',
      args: { db: 'sqlite:velkin.db', query: 'INSERT INTO t (a) VALUES ($1)', values: ["x'); --"] },
    });
  });

  it('sends window geometry in its unit and reads physical pixels back', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:window|set_position', () => null);
    fake.on('plugin:window|outer_position', () => ({ x: -1280, y: 0 }));
    fake.on('plugin:window|hide', () => {
      throw new Error('window not found: overlay');
    });
    await currentWindow.setPosition(61, 43);
    await currentWindow.setPosition(-20, 0, 'Physical');
    expect(fake.calls.map((c) => c.args)).toEqual([
      { value: { Logical: { x: 61, y: 43 } } },
      { value: { Physical: { x: -20, y: 0 } } },
    ]);
    expect(await currentWindow.outerPosition()).toEqual({ x: -1280, y: 0 });
    await expect(currentWindow.hide()).rejects.toThrow('window not found: overlay');
  });

  it('sends window switches and points in the shapes the core reads', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:window|set_always_on_top', () => null);
    fake.on('plugin:window|internal_toggle_maximize', () => null);
    fake.on('plugin:window|monitor_from_point', () => null);
    await currentWindow.setAlwaysOnTop(false);
    await currentWindow.toggleMaximize();
    expect(await monitorFromPoint(1920, -1)).toBeNull();
    expect(fake.calls).toEqual([
      { cmd: 'plugin:window|set_always_on_top', args: { value: false } },
      { cmd: 'plugin:window|internal_toggle_maximize', args: {} },
      { cmd: 'plugin:window|monitor_from_point', args: { x: 1920, y: -1 } },
    ]);
  });

  it('runs a request through fetch, fetch_send and fetch_read_body', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:http|fetch', () => 7);
    fake.on('plugin:http|fetch_send', (a) => ({
      status: 200,
      statusText: 'OK',
      url: 'https://api.velkin.app/v1/me',
      headers: [['Content-Type', 'application/json']],
      rid: a.rid,
    }));
    fake.on('plugin:http|fetch_read_body', () => ({ data: bytesToBase64(new TextEncoder().encode('{"a":1}')) }));
    const res = await desktopFetch('https://api.velkin.app/v1/me', {
      method: 'POST',
      headers: { Authorization: 'Bearer t' },
      body: 'hello',
    });
    expect(res.status).toBe(200);
    expect(res.headers['content-type']).toBe('application/json');
    expect(JSON.parse(await res.text())).toEqual({ a: 1 });
    const config = fake.calls[0].args.clientConfig as Record<string, unknown>;
    expect(config.headers).toEqual([['Authorization', 'Bearer t']]);
    expect(new TextDecoder().decode(base64ToBytes(config.data as string))).toBe('hello');
  });

  it('reports a refused address as the rejection text', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:http|fetch', () => {
      throw new Error('url not allowed on the configured scope: https://example.com/');
    });
    await expect(desktopFetch('https://example.com/')).rejects.toBe(
      'url not allowed on the configured scope: https://example.com/',
    );
  });

  it('round-trips binary files as Base64', async () => {
    const fake = new FakeBridge().install();
    let stored = '';
    fake.on('plugin:fs|write_file', (a) => {
      stored = a.data as string;
      return null;
    });
    fake.on('plugin:fs|read_file', () => stored);
    const bytes = new Uint8Array([0, 255, 1, 128]);
    await writeFile('/tmp/x.bin', bytes);
    expect(await readFile('/tmp/x.bin')).toEqual(bytes);
  });

  it('passes dialog options and clipboard text as the facilities read them', async () => {
    const fake = new FakeBridge().install();
    fake.on('plugin:dialog|open', () => ['/home/u/a.pdf', '/home/u/b.png']);
    fake.on('plugin:clipboard-manager|write_text', () => null);
    const filters = [{ name: 'Documents', extensions: ['pdf', 'png'] }];
    expect(await open({ multiple: true, filters })).toEqual(['/home/u/a.pdf', '/home/u/b.png']);
    await writeClipboardText('copied');
    expect(fake.calls.map((c) => c.args)).toEqual([{ options: { multiple: true, filters } }, { text: 'copied' }]);
  });
});
