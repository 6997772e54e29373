import { afterEach, describe, expect, it, vi } from 'vitest';
import { CANNOT_CONNECT_TEXT, OFFLINE_TEXT, STORAGE_TEXT, friendlyErrorText } from './friendlyError';
import { HttpTransport, NetworkRequester, NetworkRequesterError, TOKEN_LIFETIME_MS, TokenSource, servicePath } from './NetworkRequester';

describe('friendly error text', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [undefined, undefined, 'Something went wrong. Please try again.'],
    [null, 'Failed to load', 'Failed to load'],
    [new Error('error sending request for url (https://api.x/y)'), undefined, CANNOT_CONNECT_TEXT],
    [new TypeError('Failed to fetch'), undefined, CANNOT_CONNECT_TEXT],
    ['tcp connect error: Connection refused (os error 111)', undefined, CANNOT_CONNECT_TEXT],
    ['connection timed out', undefined, CANNOT_CONNECT_TEXT],
    ['connectionrefused', undefined, 'Connectionrefused'],
    [new Error('(code: 5) database is locked'), undefined, STORAGE_TEXT],
    ['error returned from database: no such table: x', undefined, STORAGE_TEXT],
    [new Error('GET /api/v1/recordings/abc failed with status 401'), undefined, 'Your session has expired. Please sign in again.'],
    [new Error('POST /api/v1/x failed with status 403'), undefined, "You don't have permission to access this resource."],
    [new Error('GET /api/v1/recordings/9 failed with status 404'), undefined, 'The requested resource was not found.'],
    [new Error('GET /api/v1/x failed with status 503'), undefined, 'The server encountered an error. Please try again later.'],
    [new Error('PUT /api/v1/x failed with status 400'), undefined, 'Failed with status 400'],
    ['storing the file failed (https://bucket.s3.us-east-1.amazonaws.com/k?X-Amz-Signature=abc)', undefined, 'Storing the file failed to S3'],
    ['upload failed', undefined, CANNOT_CONNECT_TEXT],
    ['could not parse answer from https://api.example.com/v1?token=secret   now', undefined, 'Could not parse answer from now'],
    ['bad thing (http://localhost:1/a) happened', undefined, 'Bad thing happened'],
    ['   ', undefined, 'Something went wrong'],
    [{ message: 'plain   object\nmessage' }, undefined, 'Plain object message'],
  ])('%o -> %s', (failure, fallback, expected) => {
    expect(friendlyErrorText(failure, fallback)).toBe(expected);
  });

  it('says offline when the web view reports no network', () => {
    vi.stubGlobal('navigator', { onLine: false });
    expect(friendlyErrorText(new Error('fetch failed'))).toBe(OFFLINE_TEXT);
  });
});

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: unknown;
}

function setup(answers: ({ status: number; body?: string } | Error)[], tokens: TokenSource | null = null) {
  const sent: Sent[] = [];
  const transport: HttpTransport = async (url, init) => {
    sent.push({ url, method: init.method, headers: init.headers, body: init.body });
    const next = answers.shift();
    if (!next) throw new Error('no answer scripted');
    if (next instanceof Error) throw next;
    return { status: next.status, headers: {}, text: async () => next.body ?? '' };
  };
  let now = 1_000_000;
  const clock = { advance: (ms: number) => (now += ms) };
  const req = new NetworkRequester({
    baseUrl: 'https://api.velkin.test/',
    clientVersion: '0.3.77',
    buildId: '',
    transport,
    tokens,
    now: () => now,
  });
  return { req, sent, clock };
}

function tokenSource(): TokenSource & { asks: boolean[] } {
  let n = 0;
  const asks: boolean[] = [];
  return {
    asks,
    hasUser: () => true,
    getIdToken: async (force) => {
      asks.push(force);
      return `tok${++n}`;
    },
  };
}

describe('NetworkRequester', () => {
  afterEach(() => vi.restoreAllMocks());
  it('sends identification headers and no Authorization without a user', async () => {
    const { req, sent } = setup([{ status: 200, body: '{"a":1}' }]);
    const res = await req.get('/api/v1/configs', { query: { a: 1, b: null, c: undefined, d: 'x y' } });
    expect(res).toMatchObject({ ok: true, status: 200, data: { a: 1 } });
    expect(sent[0].url).toBe('https://api.velkin.test/api/v1/configs?a=1&d=x+y');
    expect(sent[0].headers).toEqual({
      'X-Velkin-Client-Platform': 'desktop',
      'X-Velkin-Client-Version': '0.3.77',
      'X-Velkin-Client-Build': '0.3.77',
      Accept: 'application/json',
    });
    expect(sent[0].body).toBeUndefined();
  });

  it('encodes plain objects as JSON, passes other bodies as they are, lets callers override headers', async () => {
    const { req, sent } = setup([{ status: 201 }, { status: 200 }, { status: 200 }]);
    await req.post('api/v1/auth/email/send-otp', { body: { email: 'a@b.co' }, auth: false });
    const bytes = new Uint8Array([1, 2]);
    await req.put('/x', { body: bytes, headers: { 'X-Velkin-Client-Platform': 'web' } });
    await req.post('/y', { body: [1], headers: { 'content-type': 'text/plain', accept: '*/*' } });
    expect(sent[0]).toMatchObject({ url: 'https://api.velkin.test/api/v1/auth/email/send-otp', body: '{"email":"a@b.co"}' });
    expect(sent[0].headers['Content-Type']).toBe('application/json');
    expect(sent[1].body).toBe(bytes);
    expect(sent[1].headers['X-Velkin-Client-Platform']).toBe('web');
    expect(sent[1].headers['Content-Type']).toBeUndefined();
    expect(sent[2].headers).toMatchObject({ 'content-type': 'text/plain', accept: '*/*' });
    expect(sent[2].headers.Accept).toBeUndefined();
  });

  it.each([
    ['', null],
    ['not json', 'not json'],
    ['[1,2]', [1, 2]],
  ])('body %j reads as %j', async (body, data) => {
    const { req } = setup([{ status: 200, body }]);
    expect((await req.get('/a')).data).toEqual(data);
  });

  it('reuses a token for 45 minutes, then asks again', async () => {
    const tokens = tokenSource();
    const { req, sent, clock } = setup([{ status: 200 }, { status: 200 }, { status: 200 }], tokens);
    await req.get('/a');
    clock.advance(TOKEN_LIFETIME_MS - 1);
    await req.get('/b');
    clock.advance(1);
    await req.get('/c');
    expect(sent.map((s) => s.headers.Authorization)).toEqual(['Bearer tok1', 'Bearer tok1', 'Bearer tok2']);
    expect(tokens.asks).toEqual([false, false]);
  });

  it('retries once after a 401 with a forced refresh', async () => {
    const tokens = tokenSource();
    const { req, sent } = setup([{ status: 401 }, { status: 200, body: '{"ok":true}' }], tokens);
    await expect(req.get('/api/v1/recordings/1')).resolves.toMatchObject({ data: { ok: true } });
    expect(sent.map((s) => s.headers.Authorization)).toEqual(['Bearer tok1', 'Bearer tok2']);
    expect(tokens.asks).toEqual([false, true]);
  });

  it('a call that went out without a token (the provider failed) is rescued by the forced refresh', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const tokens = tokenSource();
    const failingFirst = { ...tokens, getIdToken: (force: boolean) => (force ? tokens.getIdToken(force) : Promise.reject(new Error('offline'))) };
    const { req, sent } = setup([{ status: 401 }, { status: 200, body: '{"ok":true}' }], failingFirst);
    await expect(req.get('/api/v1/recordings/1')).resolves.toMatchObject({ data: { ok: true } });
    expect(sent.map((s) => s.headers.Authorization)).toEqual([undefined, 'Bearer tok1']);
  });

  it('a second 401 fails with status 401 and the parsed body', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { req, sent } = setup([{ status: 401 }, { status: 401, body: '{"error":"expired"}' }], tokenSource());
    const err = await req.get('/api/v1/recordings/1?x=secret').catch((e) => e);
    expect(err).toBeInstanceOf(NetworkRequesterError);
    expect(err).toMatchObject({ status: 401, data: { error: 'expired' }, message: 'GET /api/v1/recordings/1 failed with status 401' });
    expect(sent).toHaveLength(2);
  });

  it('sends the token only to the service origin', async () => {
    const { req, sent } = setup([{ status: 200 }, { status: 401 }], tokenSource());
    await req.put('https://bucket.s3.amazonaws.com/key?X-Amz-Signature=s', { body: new Uint8Array([1]) });
    const err = await req.get('http://api.velkin.test.evil.example/a').catch((e) => e);
    expect(sent.map((s) => s.headers.Authorization)).toEqual([undefined, undefined]);
    expect(err.status).toBe(401); // no token was sent, so no retry
    expect(sent).toHaveLength(2);
  });

  it('turns a transport failure into status 0 with the friendly text', async () => {
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    const { req } = setup([new Error('error sending request for url (https://api.velkin.test/a?k=1)')]);
    const err = await req.get('/a').catch((e) => e);
    expect(err).toMatchObject({ status: 0, data: null, message: CANNOT_CONNECT_TEXT });
    expect(err.cause).toBeInstanceOf(Error);
  });

  it('a token failure sends the call without the header', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { req, sent } = setup([{ status: 200 }], { hasUser: () => true, getIdToken: () => Promise.reject(new Error('x')) });
    await req.get('/a');
    expect(sent[0].headers.Authorization).toBeUndefined();
    spy.mockRestore();
  });

  it('URL-encodes ids placed in paths', () => {
    expect(servicePath`/api/v1/recordings/${'a/../b?c#d'}/submit`).toBe('/api/v1/recordings/a%2F..%2Fb%3Fc%23d/submit');
  });
});
