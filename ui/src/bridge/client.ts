// The page side of the bridge: matches replies to calls, keeps this window's event subscriptions
// and routes channel bytes to their Channel. One client per page, over one transport.
import { CHANNEL_REF_PREFIX, CoreMessage, PageMessage } from './protocol';
import { BridgeWindow, Transport, selectTransport } from './transport';

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}
export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

export const NO_BRIDGE_ERROR = 'Not running in the desktop application';

interface PendingCall {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class BridgeClient {
  private nextCallId = 1;
  private nextChannelId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly listeners = new Map<string, Set<EventHandler<any>>>();
  private readonly channels = new Map<number, Channel<any>>();
  private closedReason: string | null = null;

  constructor(private readonly transport: Transport | null) {
    transport?.attach({
      message: (msg) => this.receive(msg),
      channelBytes: (id, data) => this.channels.get(id)?.deliver(data),
      closed: (reason) => this.close(reason),
    });
  }

  get transportKind(): Transport['kind'] | null {
    return this.transport?.kind ?? null;
  }

  isDesktop(): boolean {
    return this.transport !== null;
  }

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!this.transport) return Promise.reject(NO_BRIDGE_ERROR);
    if (this.closedReason) return Promise.reject(this.closedReason);
    const id = this.nextCallId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      if (!this.post({ kind: 'invoke', id, cmd, args })) {
        this.pending.delete(id);
        reject(this.closedReason ?? NO_BRIDGE_ERROR);
      }
    });
  }

  listen<T = unknown>(event: string, handler: EventHandler<T>): UnlistenFn {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
      this.post({ kind: 'listen', event });
    }
    // The same function may be added twice; each registration is removed by its own unlisten.
    const entry: EventHandler<T> = (e) => handler(e);
    (entry as { original?: unknown }).original = handler;
    set.add(entry);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.removeEntry(event, entry);
    };
  }

  once<T = unknown>(event: string, handler: EventHandler<T>): UnlistenFn {
    const stop = this.listen<T>(event, (e) => {
      stop();
      handler(e);
    });
    return stop;
  }

  /** Removes every registration of `handler` for `event`. */
  unlisten(event: string, handler: EventHandler<any>): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      if ((entry as { original?: unknown }).original === handler) this.removeEntry(event, entry);
    }
  }

  emit(event: string, payload: unknown = null): Promise<void> {
    return this.sendEmit(event, payload, null);
  }

  emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
    return this.sendEmit(event, payload, label);
  }

  /** @internal used by Channel */
  openChannel(channel: Channel<any>): number {
    const id = this.nextChannelId++;
    this.channels.set(id, channel);
    this.post({ kind: 'channel-open', channel: id });
    return id;
  }

  /** @internal used by Channel */
  closeChannel(id: number): void {
    if (this.channels.delete(id)) this.post({ kind: 'channel-close', channel: id });
  }

  private sendEmit(event: string, payload: unknown, target: string | null): Promise<void> {
    if (!this.transport) return Promise.reject(NO_BRIDGE_ERROR);
    if (!this.post({ kind: 'emit', event, payload, target })) return Promise.reject(this.closedReason ?? NO_BRIDGE_ERROR);
    return Promise.resolve();
  }

  private removeEntry(event: string, entry: EventHandler<any>): void {
    const set = this.listeners.get(event);
    if (!set || !set.delete(entry)) return;
    if (set.size === 0) {
      this.listeners.delete(event);
      this.post({ kind: 'unlisten', event });
    }
  }

  private post(msg: PageMessage): boolean {
    if (!this.transport || this.closedReason) return false;
    try {
      this.transport.send(msg);
      return true;
    } catch (err) {
      this.close(err instanceof Error ? err.message : String(err));
      return false;
    }
  }

  private receive(msg: CoreMessage): void {
    if (msg.kind === 'reply') {
      const call = this.pending.get(msg.id);
      if (!call) return; // a second reply for one call, or a reply for a call we never made
      this.pending.delete(msg.id);
      if (msg.ok) call.resolve(msg.value);
      else call.reject(msg.error);
    } else if (msg.kind === 'event') {
      const set = this.listeners.get(msg.event);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler({ event: msg.event, payload: msg.payload });
        } catch (err) {
          console.error(`[bridge] listener for ${msg.event} failed:`, err);
        }
      }
    }
  }

  private close(reason: string): void {
    if (this.closedReason) return;
    this.closedReason = reason;
    const calls = [...this.pending.values()];
    this.pending.clear();
    for (const call of calls) call.reject(reason);
  }
}

/**
 * A byte channel that the core writes to (live audio frames). Passed in invoke arguments, it is
 * written as "__CHANNEL__:<id>".
 */
export class Channel<T = ArrayBuffer> {
  readonly id: number;
  onmessage: ((data: T) => void) | null = null;
  private closed = false;

  private readonly client: BridgeClient;

  constructor(client: BridgeClient = getBridge()) {
    this.client = client;
    this.id = client.openChannel(this);
  }

  /** @internal */
  deliver(data: ArrayBuffer): void {
    if (this.closed || !this.onmessage) return;
    try {
      this.onmessage(data as unknown as T);
    } catch (err) {
      console.error(`[bridge] channel ${this.id} handler failed:`, err);
    }
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.client.closeChannel(this.id);
  }

  toJSON(): string {
    return `${CHANNEL_REF_PREFIX}${this.id}`;
  }
}

let defaultClient: BridgeClient | null = null;

/** This page's bridge, created on first use with the transport the page supports. */
export function getBridge(): BridgeClient {
  if (!defaultClient) {
    const win = typeof window === 'undefined' ? null : (window as unknown as BridgeWindow);
    defaultClient = new BridgeClient(win ? selectTransport(win) : null);
  }
  return defaultClient;
}

/** Replaces this page's bridge (interface tests install a fake); null resets to the page's own. */
export function setBridge(client: BridgeClient | null): void {
  defaultClient = client;
}
