// @vitest-environment jsdom
// The connections page with a scripted service: statuses, the Littlebird flag, a connection
// finished by its callback link, and the return from the browser deployment's return page.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Analytics } from '../analytics/analytics';
import { setAnalyticsForTests } from '../analytics/shared';
import { AccountConnections, connectionStatuses, readConnectionStatus } from '../auth/connections';
import { NetworkRequester, type HttpTransport } from '../network/NetworkRequester';
import { toasts } from '../toasts/toastStore';
import { ConnectionsPage } from './ConnectionsPage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A service whose connected providers live in a set; oauth-state and exchange-code as the real one. */
function service(connected: Set<string>, failing: string[] = []) {
  const sent: string[] = [];
  const transport: HttpTransport = async (url, init) => {
    const path = new URL(url).pathname;
    sent.push(`${init.method} ${path}`);
    const reply = (status: number, body: unknown) => ({ status, headers: {}, text: async () => JSON.stringify(body) });
    const m = /^\/api\/v2\/(?:integrations\/([^/]+)|calendar\/(google|outlook))\/(status|oauth-state|exchange-code)$/.exec(path);
    if (!m) return reply(404, { error: 'no route' });
    const provider = m[1] ? decodeURIComponent(m[1]) : `${m[2]}-calendar`;
    if (m[3] === 'status') return failing.includes(provider) ? reply(500, { error: 'down' }) : reply(200, { success: true, data: { connected: connected.has(provider), accounts: [] } });
    if (m[3] === 'oauth-state') return reply(200, { state: `S-${provider}`, client_id: 'cid', authorization_url: `https://auth.test/${provider}` });
    connected.add(provider);
    return reply(200, { success: true });
  };
  return { requester: new NetworkRequester({ baseUrl: 'http://svc.test', clientVersion: '0.3.77', buildId: '', transport }), sent };
}

let root: Root | null = null;

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function render(requester: NetworkRequester, connections: AccountConnections, entry: string | { pathname: string; state?: unknown; search?: string } = '/app/settings/integrations') {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () =>
    root!.render(
      <MemoryRouter initialEntries={[entry]}>
        <ConnectionsPage connections={connections} requester={requester} />
      </MemoryRouter>,
    ),
  );
  await settle();
  return host;
}

const statusOf = (host: HTMLElement, p: string) => host.querySelector(`[data-testid="connection-status-${p}"]`)?.textContent;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  setAnalyticsForTests(null);
  for (const t of toasts.list()) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

function flagsOn(flags: Record<string, unknown>): Analytics {
  const a = new Analytics({ sink: { capture: () => {}, identify: () => {}, reset: () => {} }, desktop: true });
  a.setFlags(flags);
  setAnalyticsForTests(a);
  return a;
}

describe('connection status', () => {
  it.each([
    ['the service envelope', { success: true, data: { connected: true, accounts: [{ id: 1 }] } }, { connected: true, accounts: [{ id: 1 }] }],
    ['a bare record', { connected: true }, { connected: true, accounts: [] }],
    ['a text "true"', { data: { connected: 'true' } }, { connected: false, accounts: [] }],
    ['an empty body', null, { connected: false, accounts: [] }],
  ])('reads %s', (_what, body, expected) => expect(readConnectionStatus(body)).toEqual(expected));

  it('asks for every provider together; a failing one counts as not connected', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { requester, sent } = service(new Set(['todoist']), ['google-calendar']);
    expect(await connectionStatuses(requester, ['todoist', 'google-calendar', 'onedrive'])).toEqual({
      todoist: { connected: true, accounts: [] },
      'google-calendar': { connected: false, accounts: [] },
      onedrive: { connected: false, accounts: [] },
    });
    expect(sent).toEqual(['GET /api/v2/integrations/todoist/status', 'GET /api/v2/calendar/google/status', 'GET /api/v2/integrations/onedrive/status']);
  });
});

describe('connections page', () => {
  it('lists the providers with their status; Littlebird only while its flag is on', async () => {
    const { requester } = service(new Set(['google-calendar']));
    const connections = new AccountConnections({ requester, openExternal: async () => {}, notify: { success: () => {}, error: () => {} }, authorizeUrls: {} });
    const a = flagsOn({});
    const host = await render(requester, connections);
    expect(statusOf(host, 'google-calendar')).toBe('Connected');
    expect(statusOf(host, 'todoist')).toBe('Not connected');
    expect(host.querySelectorAll('[data-testid^="connection-status-"]')).toHaveLength(10);
    expect(statusOf(host, 'littlebird')).toBeUndefined();
    await act(async () => a.setFlags({ 'littlebird-integration': true }));
    await settle();
    expect(statusOf(host, 'littlebird')).toBe('Not connected');
  });

  it('Connect opens the provider; the callback link for it reloads its status as connected', async () => {
    const connected = new Set<string>();
    const { requester, sent } = service(connected);
    const opened: string[] = [];
    const notes: string[] = [];
    const connections = new AccountConnections({ requester, openExternal: async (u) => void opened.push(u), notify: { success: (m) => notes.push(m), error: (m) => notes.push(m) }, authorizeUrls: {} });
    const host = await render(requester, connections);
    const button = host.querySelector('[data-testid="connection-linear"] button') as HTMLButtonElement;
    expect(button.textContent).toBe('Connect');
    await act(async () => button.click());
    await settle();
    expect(opened).toEqual(['https://auth.test/linear']);
    expect(host.textContent).toContain('Finish connecting Linear in your browser.');
    sent.length = 0;
    await act(async () => connections.handleLink('velkin://integration-callback?code=C&state=S-linear'));
    await settle();
    expect(notes).toEqual(['Linear connected successfully']);
    expect(sent).toEqual(['POST /api/v2/integrations/linear/exchange-code', 'GET /api/v2/integrations/linear/status']);
    expect(statusOf(host, 'linear')).toBe('Connected');
    expect(host.textContent).not.toContain('Finish connecting');
  });

  it.each([
    ['navigation state', { pathname: '/app/settings/integrations', state: { connected: 'todoist', label: 'Todoist' } }],
    ['query keys', { pathname: '/app/settings/integrations', search: '?connected=todoist&label=Todoist' }],
  ])('a return from the authorisation page with %s shows the success and reloads that provider', async (_what, entry) => {
    const { requester, sent } = service(new Set(['todoist']));
    const connections = new AccountConnections({ requester, openExternal: async () => {}, notify: { success: () => {}, error: () => {} }, authorizeUrls: {} });
    const host = await render(requester, connections, entry);
    expect(toasts.list().map((t) => t.message)).toEqual(['Todoist connected successfully']);
    expect(sent.filter((s) => s === 'GET /api/v2/integrations/todoist/status')).toHaveLength(2);
    expect(statusOf(host, 'todoist')).toBe('Connected');
  });
});
