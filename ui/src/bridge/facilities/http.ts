// HTTP requests through the core's HTTP facility: the desktop program's way to reach the
// service and storage (the core checks every address, and every redirect, against its scope).
import { invoke } from '../index';
import { base64ToBytes, bytesToBase64 } from './base64';

export interface DesktopResponse {
  status: number;
  statusText: string;
  url: string;
  headers: Record<string, string>;
  bytes(): Promise<Uint8Array>;
  text(): Promise<string>;
}

export interface DesktopRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
  connectTimeoutMs?: number;
}

interface SendReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export async function desktopFetch(url: string, init: DesktopRequestInit = {}): Promise<DesktopResponse> {
  const body =
    init.body == null
      ? null
      : bytesToBase64(typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body);
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: {
      method: init.method ?? 'GET',
      url,
      headers: Object.entries(init.headers ?? {}),
      data: body,
      connectTimeout: init.connectTimeoutMs ?? null,
    },
  });
  const abort = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  if (init.signal?.aborted) {
    abort();
    throw new DOMException('The operation was aborted.', 'AbortError');
  }
  init.signal?.addEventListener('abort', abort, { once: true });
  try {
    const sent = await invoke<SendReply>('plugin:http|fetch_send', { rid });
    const headers: Record<string, string> = {};
    for (const [k, v] of sent.headers) headers[k.toLowerCase()] = v;
    let cached: Promise<Uint8Array> | null = null;
    const bytes = () =>
      (cached ??= invoke<{ data: string }>('plugin:http|fetch_read_body', { rid }).then((r) =>
        base64ToBytes(r.data),
      ));
    return {
      status: sent.status,
      statusText: sent.statusText,
      url: sent.url,
      headers,
      bytes,
      text: async () => new TextDecoder().decode(await bytes()),
    };
  } finally {
    init.signal?.removeEventListener('abort', abort);
  }
}
