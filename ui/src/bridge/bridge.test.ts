import { describe, expect, it, vi } from 'vitest';
import { BridgeClient, Channel } from './client';
import { FakeBridge } from './fake';
import { PageMessage, decodeChannelFrame, encodeChannelFrame } from './protocol';
import { BridgeWindow, WebSocketTransport, WebViewTransport, selectTransport } from './transport';

/** A WebSocket double: records what the page sends and lets the test play the core. */
class FakeSocket {
  static last: FakeSocket | null = null;
  binaryType = 'blob';
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(text);
  }
  sentMessages(): PageMessage[] {
    return this.sent.map((t) => JSON.parse(t));
  }
  open() {
    this.onopen?.();
  }
  deliver(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' || data instanceof ArrayBuffer ? data : JSON.stringify(data) });
  }
}

function socketWindow(search: string, storage = new Map<string, string>()): BridgeWindow {
  return {
    location: { search, host: '127.0.0.1:4567', protocol: 'http:' },
    sessionStorage: {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    },
    WebSocket: FakeSocket as unknown as typeof WebSocket,
  };
}

function socketClient() {
  const win = socketWindow('?velkinToken=tok&velkinLabel=main');
  const client = new BridgeClient(selectTransport(win));
  const socket = FakeSocket.last!;
  socket.open();
  return { client, socket };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('replies', () => {
  it('matches replies to calls by id, whatever their order', async () => {
    const { client, socket } = socketClient();
    const a = client.invoke('perform_haptic', { pattern: 2 });
    const b = client.invoke('start_audio_monitoring');
    const [ma, mb] = socket.sentMessages();
    expect(ma).toEqual({ kind: 'invoke', id: 1, cmd: 'perform_haptic', args: { pattern: 2 } });
    expect(mb).toMatchObject({ kind: 'invoke', id: 2, cmd: 'start_audio_monitoring', args: {} });
    socket.deliver({ kind: 'reply', id: 2, ok: false, error: 'Audio monitoring is only supported on macOS' });
    socket.deliver({ kind: 'reply', id: 1, ok: true, value: null });
    await expect(a).resolves.toBeNull();
    await expect(b).rejects.toBe('Audio monitoring is only supported on macOS');
  });

  it('settles each call once: a second reply or an unknown id changes nothing', async () => {
    const { client, socket } = socketClient();
    const results: unknown[] = [];
    const call = client.invoke('get_platform_info').then((v) => results.push(v));
    socket.deliver({ kind: 'reply', id: 1, ok: true, value: { os: 'linux' } });
    socket.deliver({ kind: 'reply', id: 1, ok: false, error: 'late' });
    socket.deliver({ kind: 'reply', id: 99, ok: true, value: 1 });
    socket.deliver('not json');
    socket.deliver({ kind: 'reply', id: 'x', ok: true });
    await call;
    const next = client.invoke('perform_haptic', { pattern: 1 });
    socket.deliver({ kind: 'reply', id: 2, ok: true, value: 7 });
    await expect(next).resolves.toBe(7);
    expect(results).toEqual([{ os: 'linux' }]);
  });

  it('queues calls until the socket opens', () => {
    const client = new BridgeClient(selectTransport(socketWindow('?velkinToken=t')));
    const socket = FakeSocket.last!;
    void client.invoke('a');
    expect(socket.sent).toHaveLength(0);
    socket.open();
    expect(socket.sentMessages()).toEqual([{ kind: 'invoke', id: 1, cmd: 'a', args: {} }]);
  });

  it('fails outstanding and later calls when the connection closes', async () => {
    const { client, socket } = socketClient();
    const pending = client.invoke('slow');
    socket.onclose!();
    await expect(pending).rejects.toBe('Bridge connection closed');
    await expect(client.invoke('after')).rejects.toBe('Bridge connection closed');
  });

  it('rejects calls outside the desktop application', async () => {
    const client = new BridgeClient(null);
    expect(client.isDesktop()).toBe(false);
    await expect(client.invoke('x')).rejects.toBe('Not running in the desktop application');
  });
});

describe('events', () => {
  it('sends listen for the first handler and unlisten after the last', () => {
    const { client, socket } = socketClient();
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = client.listen('cursor-move', first);
    const stopSecond = client.listen('cursor-move', second);
    socket.deliver({ kind: 'event', event: 'cursor-move', payload: { x: 1 } });
    stopFirst();
    stopFirst(); // a second call of the same unlisten is harmless
    socket.deliver({ kind: 'event', event: 'cursor-move', payload: { x: 2 } });
    stopSecond();
    socket.deliver({ kind: 'event', event: 'cursor-move', payload: { x: 3 } });
    expect(first.mock.calls.map((c) => c[0].payload)).toEqual([{ x: 1 }]);
    expect(second.mock.calls.map((c) => c[0].payload)).toEqual([{ x: 1 }, { x: 2 }]);
    expect(socket.sentMessages().map((m) => m.kind)).toEqual(['listen', 'unlisten']);
  });

  it('once fires a single time; unlisten by handler removes every registration', () => {
    const fake = new FakeBridge();
    const seen: unknown[] = [];
    fake.client.once('system-did-wake', (e) => seen.push(e.payload));
    fake.emitToPage('system-did-wake', 1);
    fake.emitToPage('system-did-wake', 2);
    expect(seen).toEqual([1]);
    expect(fake.isListening('system-did-wake')).toBe(false);

    const handler = vi.fn();
    fake.client.listen('menu-new-conversation', handler);
    fake.client.listen('menu-new-conversation', handler);
    fake.emitToPage('menu-new-conversation');
    expect(handler).toHaveBeenCalledTimes(2);
    fake.client.unlisten('menu-new-conversation', handler);
    expect(fake.isListening('menu-new-conversation')).toBe(false);
  });

  it('a throwing listener does not stop the others', () => {
    const fake = new FakeBridge();
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    fake.client.listen('e', () => {
      throw new Error('boom');
    });
    fake.client.listen('e', after);
    fake.emitToPage('e', 5);
    expect(after).toHaveBeenCalledOnce();
    spy.mockRestore();
  });

  it('emit and emitTo carry the target label', async () => {
    const { client, socket } = socketClient();
    await client.emit('recording-started', { id: 'r1' });
    await client.emitTo('overlay', 'overlay-state', 3);
    expect(socket.sentMessages()).toEqual([
      { kind: 'emit', event: 'recording-started', payload: { id: 'r1' }, target: null },
      { kind: 'emit', event: 'overlay-state', payload: 3, target: 'overlay' },
    ]);
  });
});

describe('channels', () => {
  it('frames bytes as an 8-byte little-endian id followed by the message', () => {
    const frame = encodeChannelFrame(0x0102030405, new Uint8Array([9, 8, 7]));
    expect([...new Uint8Array(frame)]).toEqual([5, 4, 3, 2, 1, 0, 0, 0, 9, 8, 7]);
    const back = decodeChannelFrame(frame)!;
    expect(back.channel).toBe(0x0102030405);
    expect([...new Uint8Array(back.data)]).toEqual([9, 8, 7]);
    expect(decodeChannelFrame(new ArrayBuffer(7))).toBeNull();
  });

  it('opens with a unique id, is referenced in arguments, and routes binary frames to its handler', () => {
    const { client, socket } = socketClient();
    const a = new Channel(client);
    const b = new Channel(client);
    const got: number[][] = [];
    b.onmessage = (data) => got.push([...new Uint8Array(data)]);
    void client.invoke('register_audio_stream_channel', { stream: 'input', channel: b });
    const frame = new Uint8Array(encodeChannelFrame(b.id, new Uint8Array([0x80, 0x3e, 0, 0, 0, 0, 0, 0, 1, 2])));
    socket.deliver(frame.buffer);
    socket.deliver(encodeChannelFrame(a.id, new Uint8Array([5]))); // a has no handler: dropped
    socket.deliver(encodeChannelFrame(77, new Uint8Array([5]))); // unknown channel: dropped
    b.close();
    socket.deliver(frame.buffer);
    expect(a.id).not.toBe(b.id);
    expect(got).toEqual([[0x80, 0x3e, 0, 0, 0, 0, 0, 0, 1, 2]]);
    expect(socket.sentMessages()).toEqual([
      { kind: 'channel-open', channel: a.id },
      { kind: 'channel-open', channel: b.id },
      { kind: 'invoke', id: 1, cmd: 'register_audio_stream_channel', args: { stream: 'input', channel: `__CHANNEL__:${b.id}` } },
      { kind: 'channel-close', channel: b.id },
    ]);
  });

  it('decodes Base64 channel messages on the web view transport', () => {
    const posted: string[] = [];
    const win: BridgeWindow = {
      location: { search: '', host: 'app', protocol: 'velkin:' },
      webkit: { messageHandlers: { velkin: { postMessage: (t: string) => posted.push(t) } } },
    };
    const client = new BridgeClient(selectTransport(win));
    const ch = new Channel(client);
    const got: number[][] = [];
    ch.onmessage = (d) => got.push([...new Uint8Array(d)]);
    win.__VELKIN_BRIDGE__!.receive({ kind: 'channel', channel: ch.id, data: btoa('\x01\x02\xff') });
    win.__VELKIN_BRIDGE__!.receive({ kind: 'channel', channel: ch.id, data: '%%%' }); // not Base64
    expect(got).toEqual([[1, 2, 255]]);
    expect(JSON.parse(posted[0])).toEqual({ kind: 'channel-open', channel: ch.id });
  });
});

describe('transport selection', () => {
  const handler = { postMessage: () => {} };
  it.each([
    ['web view handler wins over a token', { webkit: { messageHandlers: { velkin: handler } } }, '?velkinToken=t', WebViewTransport],
    ['token in the address', {}, '?velkinToken=t&velkinLabel=overlay', WebSocketTransport],
    ['no handler and no token', {}, '?other=1', null],
    ['a handler of another name', { webkit: { messageHandlers: {} } }, '', null],
  ])('%s', (_name, extra, search, expected) => {
    const win = { ...socketWindow(search), ...extra } as BridgeWindow;
    const t = selectTransport(win);
    if (expected === null) expect(t).toBeNull();
    else expect(t).toBeInstanceOf(expected);
  });

  it('builds the socket address from the page origin, token and label', () => {
    selectTransport(socketWindow('?velkinToken=a%26b&velkinLabel=overlay'));
    expect(FakeSocket.last!.url).toBe('ws://127.0.0.1:4567/bridge?token=a%26b&label=overlay');
  });

  it('remembers the token across navigations in sessionStorage; label defaults to main', () => {
    const storage = new Map<string, string>();
    selectTransport(socketWindow('?velkinToken=keep', storage));
    const t = selectTransport(socketWindow('', storage));
    expect(t).toBeInstanceOf(WebSocketTransport);
    expect(FakeSocket.last!.url).toBe('ws://127.0.0.1:4567/bridge?token=keep&label=main');
  });

  it('takes over messages that arrived before the module loaded', async () => {
    const win: BridgeWindow = {
      location: { search: '', host: 'app', protocol: 'velkin:' },
      webkit: { messageHandlers: { velkin: handler } },
      __VELKIN_BRIDGE__: { receive: () => {}, pending: [{ kind: 'event', event: 'early', payload: 1 }] },
    };
    const transport = selectTransport(win)!;
    const seen: unknown[] = [];
    transport.attach({ message: (m) => seen.push(m), channelBytes: () => {}, closed: () => {} });
    await flush();
    expect(seen).toEqual([{ kind: 'event', event: 'early', payload: 1 }]);
  });
});

describe('fake bridge', () => {
  it('answers scripted commands, reports unknown ones, echoes emits and records them', async () => {
    const fake = new FakeBridge();
    fake.on('perform_haptic', (args) => (args.pattern === 2 ? null : Promise.reject(new Error('bad pattern'))));
    await expect(fake.client.invoke('perform_haptic', { pattern: 2 })).resolves.toBeNull();
    await expect(fake.client.invoke('perform_haptic', { pattern: 9 })).rejects.toBe('bad pattern');
    await expect(fake.client.invoke('nope')).rejects.toBe('Command nope not found');
    const got = vi.fn();
    fake.client.listen('ping', got);
    await fake.client.emit('ping', { n: 1 });
    await fake.client.emitTo('overlay', 'ping', { n: 2 });
    await flush();
    expect(got.mock.calls.map((c) => c[0].payload)).toEqual([{ n: 1 }]);
    expect(fake.emitted).toEqual([
      { event: 'ping', payload: { n: 1 }, target: null },
      { event: 'ping', payload: { n: 2 }, target: 'overlay' },
    ]);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['perform_haptic', 'perform_haptic', 'nope']);
  });
});
