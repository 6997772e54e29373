// Shared by the stand-in's test files: a server on a free port, signed-in users, JSON calls, and
// a server-sent-event reader that parses a stream the way the interface does.
import { startStandin } from '../src/server.ts';
import type { Store } from '../src/store.ts';

export interface Harness {
  base: string;
  store: Store;
  close(): void;
  /** A signed-in user: its uid and the headers carrying its bearer token. */
  user(email: string): { uid: string; auth: Record<string, string> };
  call(method: string, path: string, body?: unknown, headers?: Record<string, string>): Promise<{ status: number; data: any; headers: Headers }>;
}

export async function startHarness(): Promise<Harness> {
  const s = await startStandin({ port: 0, apiKey: 'k', projectId: 'p', log: () => {} });
  return {
    base: s.url,
    store: s.store,
    close: () => s.server.close(),
    user(email) {
      const u = s.store.userByEmail(email);
      return { uid: u.uid, auth: { Authorization: `Bearer ${s.store.issueIdToken(u).idToken}` } };
    },
    async call(method, path, body, headers = {}) {
      const res = await fetch(`${s.url}${path}`, {
        method,
        headers: { 'Content-Type': 'application/json', ...headers },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      let data: any = text;
      try {
        data = JSON.parse(text);
      } catch {}
      return { status: res.status, data, headers: res.headers };
    },
  };
}

export type StreamEvent = Record<string, any> & { type: string };

/**
 * Posts to a streaming road and reads the answer as the interface does: lines split at "\n" or
 * "\r\n" across reads, trimmed, ":" comments skipped, an empty line ending an event whose "data:"
 * lines are joined and parsed as JSON. Each read is fed on in 7-byte pieces, so lines and events
 * that straddle reads are exercised too. A refused call (not 2xx) gives its JSON body instead.
 */
export async function readStream(
  base: string,
  path: string,
  body: unknown,
  headers: Record<string, string> = {},
): Promise<{ status: number; contentType: string; events: StreamEvent[]; errorBody?: any }> {
  const res = await fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream', ...headers },
    body: JSON.stringify(body),
  });
  const contentType = res.headers.get('content-type') ?? '';
  if (!res.ok) return { status: res.status, contentType, events: [], errorBody: await res.json() };
  const events: StreamEvent[] = [];
  const decoder = new TextDecoder();
  let pending = '';
  let data: string[] = [];
  const line = (raw: string) => {
    const l = raw.trim();
    if (l.startsWith(':')) return;
    if (l !== '') {
      data.push(l);
      return;
    }
    const text = data.filter((d) => d.startsWith('data:')).map((d) => d.slice(5)).join('\n').trim();
    data = [];
    if (text) events.push(JSON.parse(text));
  };
  const reader = res.body!.getReader();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    // feed in small pieces so that lines and events straddle reads
    for (let i = 0; i < value.length; i += 7) {
      pending += decoder.decode(value.subarray(i, i + 7), { stream: true });
      const parts = pending.split(/\r?\n/);
      pending = parts.pop()!;
      parts.forEach(line);
    }
  }
  if (pending) line(pending);
  line('');
  return { status: res.status, contentType, events };
}
