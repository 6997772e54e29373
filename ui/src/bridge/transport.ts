// Transports that carry bridge messages: the web view's script message handler, or the loopback
// WebSocket of the headless host. `selectTransport` picks one for the current page.
import { CoreMessage, PageMessage, base64ToArrayBuffer, decodeChannelFrame, parseCoreMessage } from './protocol';

export interface TransportSink {
  message(msg: CoreMessage): void;
  channelBytes(channel: number, data: ArrayBuffer): void;
  /** The transport is gone for good: outstanding calls fail with this text. */
  closed(reason: string): void;
}

export interface Transport {
  readonly kind: 'webview' | 'websocket';
  send(msg: PageMessage): void;
  attach(sink: TransportSink): void;
}

interface WebKitHandler {
  postMessage(text: string): void;
}

export interface BridgeWindow {
  webkit?: { messageHandlers?: { velkin?: WebKitHandler } };
  __VELKIN_BRIDGE__?: { receive(msg: unknown): void; pending?: unknown[] };
  location: { search: string; host: string; protocol: string };
  sessionStorage?: Pick<Storage, 'getItem' | 'setItem'>;
  WebSocket?: typeof WebSocket;
}

/** Web view transport: page -> core via the "velkin" handler, core -> page via `__VELKIN_BRIDGE__.receive`. */
export class WebViewTransport implements Transport {
  readonly kind = 'webview' as const;
  private sink: TransportSink | null = null;
  private backlog: unknown[] = [];

  constructor(win: BridgeWindow, private readonly handler: WebKitHandler) {
    const earlier = win.__VELKIN_BRIDGE__?.pending ?? [];
    this.backlog.push(...earlier);
    win.__VELKIN_BRIDGE__ = { receive: (raw: unknown) => this.receive(raw) };
  }

  send(msg: PageMessage): void {
    this.handler.postMessage(JSON.stringify(msg));
  }

  attach(sink: TransportSink): void {
    this.sink = sink;
    const backlog = this.backlog;
    this.backlog = [];
    for (const raw of backlog) this.receive(raw);
  }

  private receive(raw: unknown): void {
    if (!this.sink) {
      this.backlog.push(raw);
      return;
    }
    const msg = parseCoreMessage(raw);
    if (!msg) return;
    if (msg.kind === 'channel') {
      let bytes: ArrayBuffer;
      try {
        bytes = base64ToArrayBuffer(msg.data);
      } catch {
        return;
      }
      this.sink.channelBytes(msg.channel, bytes);
    } else {
      this.sink.message(msg);
    }
  }
}

/** WebSocket transport of `velkin --headless`; messages sent before the socket opens are queued. */
export class WebSocketTransport implements Transport {
  readonly kind = 'websocket' as const;
  private sink: TransportSink | null = null;
  private socket: WebSocket;
  private queue: string[] = [];
  private open = false;
  private gone: string | null = null;

  constructor(url: string, WebSocketImpl: typeof WebSocket) {
    this.socket = new WebSocketImpl(url);
    this.socket.binaryType = 'arraybuffer';
    this.socket.onopen = () => {
      this.open = true;
      for (const text of this.queue) this.socket.send(text);
      this.queue = [];
    };
    this.socket.onmessage = (ev: MessageEvent) => this.receive(ev.data);
    this.socket.onclose = () => this.shut('Bridge connection closed');
    this.socket.onerror = () => this.shut('Bridge connection failed');
  }

  send(msg: PageMessage): void {
    if (this.gone) throw new Error(this.gone);
    const text = JSON.stringify(msg);
    if (this.open) this.socket.send(text);
    else this.queue.push(text);
  }

  attach(sink: TransportSink): void {
    this.sink = sink;
  }

  private receive(data: unknown): void {
    if (!this.sink) return;
    if (data instanceof ArrayBuffer) {
      const frame = decodeChannelFrame(data);
      if (frame) this.sink.channelBytes(frame.channel, frame.data);
      return;
    }
    const msg = parseCoreMessage(data);
    if (msg && msg.kind !== 'channel') this.sink.message(msg);
  }

  private shut(reason: string): void {
    if (this.gone) return;
    this.gone = reason;
    this.open = false;
    this.queue = [];
    this.sink?.closed(reason);
  }
}

const TOKEN_KEY = 'velkinToken';
const LABEL_KEY = 'velkinLabel';

/** Headless connection details from the page address, remembered in sessionStorage across navigations. */
export function headlessSession(win: BridgeWindow): { token: string; label: string } | null {
  const params = new URLSearchParams(win.location.search);
  let token = params.get(TOKEN_KEY);
  let label = params.get(LABEL_KEY);
  const store = win.sessionStorage;
  try {
    if (token) {
      store?.setItem(TOKEN_KEY, token);
      if (label) store?.setItem(LABEL_KEY, label);
    } else {
      token = store?.getItem(TOKEN_KEY) ?? null;
      label = label ?? store?.getItem(LABEL_KEY) ?? null;
    }
  } catch {
    // Storage can be unavailable (opaque origins); the address alone still works.
  }
  if (!token) return null;
  return { token, label: label || 'main' };
}

/** The web view handler when present, else the WebSocket when the page carries a token, else none. */
export function selectTransport(win: BridgeWindow): Transport | null {
  const handler = win.webkit?.messageHandlers?.velkin;
  if (handler && typeof handler.postMessage === 'function') return new WebViewTransport(win, handler);
  const session = headlessSession(win);
  if (session && win.WebSocket) {
    const scheme = win.location.protocol === 'https:' ? 'wss:' : 'ws:';
    const url =
      `${scheme}//${win.location.host}/bridge?token=${encodeURIComponent(session.token)}` +
      `&label=${encodeURIComponent(session.label)}`;
    return new WebSocketTransport(url, win.WebSocket);
  }
  return null;
}
