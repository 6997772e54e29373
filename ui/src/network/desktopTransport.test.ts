import { afterEach, describe, expect, it, vi } from 'vitest';

/** Fresh modules and a fresh fake core for each case. */
async function load() {
  vi.resetModules();
  const { installFakeBridge } = await import('../bridge/fake');
  const { desktopTransport } = await import('./desktopTransport');
  return { fake: installFakeBridge(), desktopTransport };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.resetModules();
});

describe('desktop transport', () => {
  it('sends through the HTTP facility: headers as pairs, body as Base64, answer decoded', async () => {
    const { fake, desktopTransport } = await load();
    fake.on('plugin:http|fetch', () => 7);
    fake.on('plugin:http|fetch_send', () => ({ status: 201, statusText: 'Created', url: 'http://localhost:1/a', headers: [['content-type', 'application/json']], rid: 7 }));
    fake.on('plugin:http|fetch_read_body', () => ({ data: btoa('{"ok":true}') }));
    const res = await desktopTransport('http://localhost:1/a', { method: 'POST', headers: { 'X-A': '1' }, body: '{"x":1}' });
    expect(res.status).toBe(201);
    expect(await res.text()).toBe('{"ok":true}');
    expect(fake.calls[0]).toEqual({
      cmd: 'plugin:http|fetch',
      args: { clientConfig: { method: 'POST', url: 'http://localhost:1/a', headers: [['X-A', '1']], data: btoa('{"x":1}'), connectTimeout: null } },
    });
  });

  it.each([
    ['a scope refusal', 'url not allowed on the configured scope: http://evil.test/'],
    ['a missing facility', 'Command plugin:http|fetch not found: the http facility is not available in this build'],
  ])('passes %s on and never uses the web view networking', async (_what, refusal) => {
    const fetchMock = vi.fn(async () => new Response('hi', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const { fake, desktopTransport } = await load();
    fake.on('plugin:http|fetch', () => Promise.reject(new Error(refusal)));
    await expect(desktopTransport('http://evil.test/', { method: 'GET', headers: {} })).rejects.toBe(refusal);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
