import { describe, expect, it, vi } from 'vitest';
import { DEMO_BLOCKED_WRITE, NetworkRequester, NetworkRequesterError, type HttpTransport } from '../network/NetworkRequester';
import { DEMO_MODE_KEY, DemoMode, isDemoAccount } from './demoMode';
import { SAMPLE_RECORDINGS, sampleAnswer } from './sampleData';

function memoryStorage() {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k), m };
}

function mode(designated = 'demo@velkin.test') {
  let flag = true;
  const storage = memoryStorage();
  const d = new DemoMode({ storage, designated, flagOn: () => flag });
  return { d, storage, setFlag: (v: boolean) => (flag = v) };
}

describe('demo account', () => {
  it.each([
    ['demo@velkin.test', 'demo@velkin.test', true],
    [' Demo@Velkin.TEST ', 'demo@velkin.test', true],
    ['other@velkin.test', 'demo@velkin.test', false],
    [null, 'demo@velkin.test', false],
    ['', '', false],
    ['demo@velkin.test', '', false],
  ])('%j with designated %j: %s', (email, designated, expected) => expect(isDemoAccount(email, designated)).toBe(expected));
});

describe('demo mode', () => {
  it('is offered only to the designated account while the flag is on, and can be switched only then', () => {
    const { d, storage, setFlag } = mode();
    expect(d.offered()).toBe(false);
    expect(d.setEnabled(true)).toBe(false);
    expect(storage.m.has(DEMO_MODE_KEY)).toBe(false);
    d.setUserEmail('demo@velkin.test');
    expect(d.offered()).toBe(true);
    expect(d.setEnabled(true)).toBe(true);
    expect(d.active()).toBe(true);
    setFlag(false);
    expect([d.offered(), d.active()]).toEqual([false, false]);
    setFlag(true);
    d.setUserEmail('someone@else.test');
    expect(d.active()).toBe(false);
    expect(storage.getItem(DEMO_MODE_KEY)).toBe('true');
    d.setUserEmail('demo@velkin.test');
    expect(d.setEnabled(false)).toBe(true);
    expect(d.active()).toBe(false);
  });
});

describe('service client in demo mode', () => {
  function client(active: boolean) {
    const transport = vi.fn<HttpTransport>(async () => ({ status: 200, headers: {}, text: async () => '{"from":"service"}' }));
    const requester = new NetworkRequester({
      baseUrl: 'https://svc.test',
      clientVersion: '0.3.77',
      buildId: '',
      transport,
      demo: { active: () => active, answer: sampleAnswer },
    });
    return { requester, transport };
  }

  it.each([
    ['GET', '/api/v1/recordings', 'sample'],
    ['GET', `/api/v1/recordings/${SAMPLE_RECORDINGS[1].id}`, 'sample'],
    ['PUT', '/api/v1/recordings/draft-metadata', 'sample'],
    ['GET', '/api/v1/configs', 'service'],
    ['POST', '/api/v1/chat/sessions', 'service'],
    ['GET', '/api/v1/global-chat/sessions/s1', 'service'],
    ['GET', '/api/v1/something-new', 'service'],
    ['PUT', 'https://bucket.s3.eu-west-1.amazonaws.com/u/r.ogg?sig=x', 'service'],
    ['POST', '/api/v1/recordings', 'blocked'],
    ['DELETE', '/api/v1/files/f1', 'blocked'],
    ['POST', '/api/v1/configs', 'blocked'],
  ])('%s %s: %s', async (method, path, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { requester, transport } = client(true);
    const call = requester.request(path, { method, body: method === 'GET' ? undefined : { a: 1 } });
    if (expected === 'blocked') {
      const err = await call.catch((e) => e);
      expect(err).toBeInstanceOf(NetworkRequesterError);
      expect([err.status, err.data]).toEqual([501, { error: DEMO_BLOCKED_WRITE }]);
      expect(transport).not.toHaveBeenCalled();
    } else if (expected === 'sample') {
      const res = await call;
      expect(res.status).toBe(200);
      expect(res.data).not.toEqual({ from: 'service' });
      expect(transport).not.toHaveBeenCalled();
    } else {
      expect((await call).data).toEqual({ from: 'service' });
      expect(transport).toHaveBeenCalledOnce();
    }
  });

  it('a recording the sample data lacks is a 404; switched off, everything goes to the service', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const on = client(true);
    await expect(on.requester.get('/api/v1/recordings/nope')).rejects.toMatchObject({ status: 404 });
    const off = client(false);
    expect((await off.requester.post('/api/v1/recordings', { body: {} })).data).toEqual({ from: 'service' });
    expect(off.transport).toHaveBeenCalledOnce();
  });
});
