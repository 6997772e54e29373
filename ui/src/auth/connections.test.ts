import { describe, expect, it, vi } from 'vitest';
import { HttpTransport, NetworkRequester } from '../network/NetworkRequester';
import { AccountConnections, authorizationUrl, connectionBase } from './connections';

type Answer = { status: number; body?: unknown };

function setup(answers: Answer[], authorizeUrls: Record<string, string> = {}) {
  const sent: { url: string; method: string; body?: unknown }[] = [];
  const transport: HttpTransport = async (url, init) => {
    sent.push({ url, method: init.method, body: init.body ? JSON.parse(String(init.body)) : undefined });
    const a = answers.shift() ?? { status: 200 };
    return { status: a.status, headers: {}, text: async () => (a.body === undefined ? '' : JSON.stringify(a.body)) };
  };
  const notes: string[] = [];
  const opened: string[] = [];
  const connections = new AccountConnections({
    requester: new NetworkRequester({ baseUrl: 'http://svc.test', clientVersion: '0.3.77', buildId: '', transport }),
    openExternal: async (u) => void opened.push(u),
    notify: { success: (m) => notes.push(`ok:${m}`), error: (m) => notes.push(`err:${m}`) },
    authorizeUrls,
  });
  return { connections, sent, notes, opened };
}

const STATE = { status: 200, body: { state: 'S1', client_id: 'cid', redirect_uri: 'https://svc.test/cb', authorization_url: 'https://auth.test/go' } };

describe('account connections', () => {
  it.each([
    ['google-calendar', '/api/v2/calendar/google'],
    ['outlook-calendar', '/api/v2/calendar/outlook'],
    ['todoist', '/api/v2/integrations/todoist'],
    ['a/../b', '/api/v2/integrations/a%2F..%2Fb'],
  ])('%s is reached under %s', (provider, base) => expect(connectionBase(provider)).toBe(base));

  it.each([
    ['clickup', 'client_id=c&state=s&redirect_uri=r'],
    ['google-drive', 'client_id=c&scope=x&state=s&response_type=code&access_type=offline&prompt=consent&include_granted_scopes=true&redirect_uri=r'],
    ['onedrive', 'client_id=c&scope=x&state=s&response_type=code&response_mode=query&prompt=select_account&redirect_uri=r'],
    ['linear', 'client_id=c&scope=x&state=s&response_type=code&redirect_uri=r'],
  ])('authorization address for %s', (provider, query) => {
    expect(authorizationUrl(provider, 'https://p.test/auth', { client_id: 'c', state: 's', scope: 'x', redirect_uri: 'r' })).toBe(`https://p.test/auth?${query}`);
  });

  it('exchanges the code of the callback that answers the pending connection, once', async () => {
    const t = setup([STATE, { status: 200 }]);
    expect(await t.connections.start('todoist')).toBe(true);
    expect(t.sent[0].url).toBe('http://svc.test/api/v2/integrations/todoist/oauth-state?platform=desktop');
    expect(t.opened).toEqual(['https://auth.test/go']);
    const link = 'velkin://integration-callback?code=C&state=S1';
    await t.connections.handleLink(link);
    await t.connections.handleLink(link);
    expect(t.sent.slice(1)).toEqual([
      { url: 'http://svc.test/api/v2/integrations/todoist/exchange-code', method: 'POST', body: { code: 'C', state: 'S1', redirect_uri: 'https://svc.test/cb' } },
    ]);
    expect(t.notes).toEqual(['ok:Todoist connected successfully']);
  });

  it('refuses a callback with another state, and any callback while nothing is pending', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const t = setup([STATE]);
    await t.connections.handleLink('velkin://integration-callback?code=C&state=S1');
    await t.connections.start('asana');
    await t.connections.handleLink('velkin://integration-callback?code=C&state=FORGED');
    expect(t.sent).toHaveLength(1);
    expect(t.connections.isPending()).toBe(true);
    vi.restoreAllMocks();
  });

  it('a callback without code or a failed exchange says so', async () => {
    const t = setup([STATE, STATE, { status: 400, body: { error: 'Code already used' } }]);
    await t.connections.start('linear');
    await t.connections.handleLink('velkin://integration-callback?state=S1');
    await t.connections.start('linear');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.connections.handleLink('velkin://integration-callback?code=C');
    expect(t.sent[2].body).toEqual({ code: 'C', state: 'S1', redirect_uri: 'https://svc.test/cb' });
    expect(t.notes).toEqual(['err:OAuth callback missing authorization code', 'err:Code already used']);
    vi.restoreAllMocks();
  });

  it.each([
    ['no state from the service', [{ status: 200, body: { client_id: 'c' } }], {}, 'err:Failed to start connection'],
    ['503 from the service', [{ status: 503 }], {}, 'err:Google Drive integration is not configured'],
    ['no endpoint configured', [{ status: 200, body: { state: 's', client_id: 'c' } }], {}, 'err:Google Drive integration is not configured'],
  ])('start failure: %s', async (_n, answers, urls, note) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(answers as Answer[], urls);
    expect(await t.connections.start('google-drive')).toBe(false);
    expect(t.notes).toEqual([note]);
    vi.restoreAllMocks();
  });

  it('builds the address from the configured endpoint when the service gives none', async () => {
    const t = setup([{ status: 200, body: { state: 's', client_id: 'c' } }], { clickup: 'https://app.clickup.test/api' });
    await t.connections.start('clickup');
    expect(t.opened).toEqual(['https://app.clickup.test/api?client_id=c&state=s']);
  });
});
