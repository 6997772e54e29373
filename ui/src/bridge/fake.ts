// A scripted stand-in for the core, for interface tests: command handlers, recorded emits,
// events pushed to the page and bytes pushed to channels. It speaks the same messages as the
// real transports, so the page-side client is exercised as it is in the application.
import { BridgeClient, setBridge } from './client';
import { CoreMessage, PageMessage } from './protocol';
import { Transport, TransportSink } from './transport';

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface EmittedEvent {
  event: string;
  payload: unknown;
  target: string | null;
}

class FakeTransport implements Transport {
  readonly kind = 'webview' as const;
  sink: TransportSink | null = null;
  constructor(private readonly onSend: (msg: PageMessage) => void) {}
  send(msg: PageMessage): void {
    // Round-trip through JSON as the real transports do (channels become references, etc.).
    this.onSend(JSON.parse(JSON.stringify(msg)) as PageMessage);
  }
  attach(sink: TransportSink): void {
    this.sink = sink;
  }
}

export class FakeBridge {
  readonly client: BridgeClient;
  /** Every message the page sent, in order. */
  readonly sent: PageMessage[] = [];
  /** Every event the page emitted. */
  readonly emitted: EmittedEvent[] = [];
  /** Every command call: name and arguments. */
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly openChannels = new Set<number>();
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly listened = new Set<string>();
  private readonly transport: FakeTransport;

  constructor(readonly label = 'main') {
    this.transport = new FakeTransport((msg) => this.handle(msg));
    this.client = new BridgeClient(this.transport);
  }

  /** Answers `cmd` with the handler's value; a thrown error or rejection becomes the error text. */
  on(cmd: string, handler: FakeHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Sends an event to this page, as the core does (only when the page listens to it). */
  emitToPage(event: string, payload: unknown = null): void {
    if (this.listened.has(event)) this.deliver({ kind: 'event', event, payload });
  }

  isListening(event: string): boolean {
    return this.listened.has(event);
  }

  /** Pushes bytes into a channel the page opened. */
  pushToChannel(channel: number, data: ArrayBuffer | Uint8Array): void {
    const bytes = data instanceof Uint8Array ? data.slice().buffer : data.slice(0);
    this.transport.sink?.channelBytes(channel, bytes);
  }

  /** Delivers a raw core message (for tests of malformed or duplicate replies). */
  deliver(msg: CoreMessage): void {
    this.transport.sink?.message(msg);
  }

  /** Makes this fake the page's bridge. */
  install(): this {
    setBridge(this.client);
    return this;
  }

  private handle(msg: PageMessage): void {
    this.sent.push(msg);
    switch (msg.kind) {
      case 'invoke':
        this.calls.push({ cmd: msg.cmd, args: msg.args });
        void this.answer(msg.id, msg.cmd, msg.args);
        break;
      case 'listen':
        this.listened.add(msg.event);
        break;
      case 'unlisten':
        this.listened.delete(msg.event);
        break;
      case 'emit':
        this.emitted.push({ event: msg.event, payload: msg.payload, target: msg.target });
        if (msg.target === null || msg.target === this.label) {
          queueMicrotask(() => this.emitToPage(msg.event, msg.payload));
        }
        break;
      case 'channel-open':
        this.openChannels.add(msg.channel);
        break;
      case 'channel-close':
        this.openChannels.delete(msg.channel);
        break;
    }
  }

  private async answer(id: number, cmd: string, args: Record<string, unknown>): Promise<void> {
    const handler = this.handlers.get(cmd);
    if (!handler) {
      this.deliver({ kind: 'reply', id, ok: false, error: `Command ${cmd} not found` });
      return;
    }
    try {
      const value = await handler(args);
      this.deliver({ kind: 'reply', id, ok: true, value: value === undefined ? null : value });
    } catch (err) {
      this.deliver({ kind: 'reply', id, ok: false, error: err instanceof Error ? err.message : String(err) });
    }
  }
}

/** Creates a fake core and makes it the page's bridge. */
export function installFakeBridge(label = 'main'): FakeBridge {
  return new FakeBridge(label).install();
}
