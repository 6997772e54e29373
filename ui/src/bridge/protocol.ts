// The JSON messages exchanged between a page and the native core, for both transports.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** page -> core */
export type PageMessage =
  | { kind: 'invoke'; id: number; cmd: string; args: Record<string, unknown> }
  | { kind: 'listen'; event: string }
  | { kind: 'unlisten'; event: string }
  | { kind: 'emit'; event: string; payload: unknown; target: string | null }
  | { kind: 'channel-open'; channel: number }
  | { kind: 'channel-close'; channel: number };

/** core -> page */
export type CoreMessage =
  | { kind: 'reply'; id: number; ok: true; value: unknown }
  | { kind: 'reply'; id: number; ok: false; error: string }
  | { kind: 'event'; event: string; payload: unknown }
  | { kind: 'channel'; channel: number; data: string };

/** Prefix of a channel reference inside invoke arguments. */
export const CHANNEL_REF_PREFIX = '__CHANNEL__:';

/** Binary frame of the WebSocket transport: 8 bytes little-endian channel id, then the message. */
export function encodeChannelFrame(channel: number, data: Uint8Array): ArrayBuffer {
  const out = new Uint8Array(8 + data.byteLength);
  const view = new DataView(out.buffer);
  view.setBigUint64(0, BigInt(channel), true);
  out.set(data, 8);
  return out.buffer;
}

export function decodeChannelFrame(frame: ArrayBuffer): { channel: number; data: ArrayBuffer } | null {
  if (frame.byteLength < 8) return null;
  const id = new DataView(frame).getBigUint64(0, true);
  if (id > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return { channel: Number(id), data: frame.slice(8) };
}

export function base64ToArrayBuffer(text: string): ArrayBuffer {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out.buffer;
}

/** Parses one core message; anything malformed yields null (and is dropped by the caller). */
export function parseCoreMessage(raw: unknown): CoreMessage | null {
  let msg: unknown = raw;
  if (typeof raw === 'string') {
    try {
      msg = JSON.parse(raw);
    } catch {
      return null;
    }
  }
  if (typeof msg !== 'object' || msg === null) return null;
  const m = msg as Record<string, unknown>;
  switch (m.kind) {
    case 'reply':
      if (typeof m.id !== 'number' || typeof m.ok !== 'boolean') return null;
      if (m.ok) return { kind: 'reply', id: m.id, ok: true, value: m.value ?? null };
      return { kind: 'reply', id: m.id, ok: false, error: typeof m.error === 'string' ? m.error : String(m.error) };
    case 'event':
      if (typeof m.event !== 'string') return null;
      return { kind: 'event', event: m.event, payload: m.payload ?? null };
    case 'channel':
      if (typeof m.channel !== 'number' || typeof m.data !== 'string') return null;
      return { kind: 'channel', channel: m.channel, data: m.data };
    default:
      return null;
  }
}
