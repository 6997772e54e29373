// Connecting an outside account (calendars, task and storage services): the service hands out
// an OAuth state, the provider's page opens in the system browser, and the answer comes back as a
// velkin://integration-callback link, which is exchanged with the service.
import { NetworkRequester, NetworkRequesterError, servicePath } from '../network/NetworkRequester';

export const CONNECTION_LABELS: Record<string, string> = {
  todoist: 'Todoist',
  ticktick: 'TickTick',
  clickup: 'ClickUp',
  linear: 'Linear',
  asana: 'Asana',
  'google-tasks': 'Google Tasks',
  'google-calendar': 'Google Calendar',
  'google-drive': 'Google Drive',
  'outlook-calendar': 'Outlook Calendar',
  onedrive: 'OneDrive',
  // Offered on the connections page only while its feature flag is on.
  littlebird: 'Littlebird',
};

/** The providers of the connections page, in its order (Littlebird is added by its flag). */
export const CONNECTION_GROUPS: { title: string; providers: string[] }[] = [
  { title: 'Calendars', providers: ['google-calendar', 'outlook-calendar'] },
  { title: 'Tasks', providers: ['todoist', 'ticktick', 'clickup', 'linear', 'asana', 'google-tasks'] },
  { title: 'Storage', providers: ['google-drive', 'onedrive'] },
];

export interface ConnectionStatus {
  connected: boolean;
  accounts: unknown[];
}

const NOT_CONNECTED: ConnectionStatus = { connected: false, accounts: [] };

/** The status answer, with or without the service's data envelope; anything odd is "not connected". */
export function readConnectionStatus(body: unknown): ConnectionStatus {
  const inner = body && typeof body === 'object' && 'data' in body ? (body as { data: unknown }).data : body;
  if (!inner || typeof inner !== 'object') return NOT_CONNECTED;
  const { connected, accounts } = inner as { connected?: unknown; accounts?: unknown };
  return { connected: connected === true, accounts: Array.isArray(accounts) ? accounts : [] };
}

/** Every provider's status, fetched together; a provider whose request fails counts as not connected. */
export async function connectionStatuses(requester: NetworkRequester, providers: string[]): Promise<Record<string, ConnectionStatus>> {
  const answers = await Promise.all(
    providers.map((p) =>
      requester.get(`${connectionBase(p)}/status`).then(
        (res) => readConnectionStatus(res.data),
        (err) => {
          console.warn(`[Connections] Failed to load the status of ${p}:`, err instanceof Error ? err.message : err);
          return NOT_CONNECTED;
        },
      ),
    ),
  );
  return Object.fromEntries(providers.map((p, i) => [p, answers[i]]));
}

export function connectionBase(provider: string): string {
  if (provider === 'google-calendar') return '/api/v2/calendar/google';
  if (provider === 'outlook-calendar') return '/api/v2/calendar/outlook';
  return servicePath`/api/v2/integrations/${provider}`;
}

interface OAuthState {
  state?: string;
  client_id?: string;
  redirect_uri?: string;
  scope?: string;
  authorization_url?: string;
}

/** The provider's authorization address with the query its provider expects. */
export function authorizationUrl(provider: string, endpoint: string, s: Required<Pick<OAuthState, 'state' | 'client_id'>> & OAuthState): string {
  const q = new URLSearchParams({ client_id: s.client_id });
  const scope = () => s.scope && q.set('scope', s.scope);
  if (provider === 'clickup') {
    q.set('state', s.state);
  } else if (provider === 'google-tasks' || provider === 'google-calendar' || provider === 'google-drive') {
    scope();
    q.set('state', s.state);
    q.set('response_type', 'code');
    q.set('access_type', 'offline');
    q.set('prompt', 'consent');
    if (provider === 'google-drive') q.set('include_granted_scopes', 'true');
  } else if (provider === 'outlook-calendar' || provider === 'onedrive') {
    scope();
    q.set('state', s.state);
    q.set('response_type', 'code');
    q.set('response_mode', 'query');
    q.set('prompt', 'select_account');
  } else {
    scope();
    q.set('state', s.state);
    q.set('response_type', 'code');
  }
  if (s.redirect_uri) q.set('redirect_uri', s.redirect_uri);
  return `${endpoint}${endpoint.includes('?') ? '&' : '?'}${q.toString()}`;
}

export interface ConnectionDeps {
  requester: NetworkRequester;
  openExternal(url: string): Promise<void>;
  notify: { success(m: string): void; error(m: string): void };
  /** Authorization endpoints by provider (settings). */
  authorizeUrls: Record<string, string>;
  /** Browser deployment: keeps the redirect address for the return page's exchange. */
  rememberRedirectUri?(uri: string): void;
}

export class AccountConnections {
  private pending: { provider: string; state: string; redirectUri: string | null } | null = null;
  private readonly handled = new Set<string>();
  private readonly connectedListeners = new Set<(provider: string) => void>();

  constructor(private readonly deps: ConnectionDeps) {}

  isPending(): boolean {
    return this.pending !== null;
  }

  /** Called with the provider after each successful exchange (the page reloads its status). */
  onConnected(listener: (provider: string) => void): () => void {
    this.connectedListeners.add(listener);
    return () => this.connectedListeners.delete(listener);
  }

  async start(provider: string): Promise<boolean> {
    const label = CONNECTION_LABELS[provider] ?? provider;
    try {
      const res = await this.deps.requester.get<OAuthState>(`${connectionBase(provider)}/oauth-state`, { query: { platform: 'desktop' } });
      const s = res.data ?? {};
      if (!s.state || !s.client_id) throw new Error('Invalid OAuth state from server');
      let url = s.authorization_url;
      if (!url) {
        const endpoint = this.deps.authorizeUrls[provider];
        if (!endpoint) throw new NetworkRequesterError(`${label} integration is not configured`, 503, null);
        url = authorizationUrl(provider, endpoint, { ...s, state: s.state, client_id: s.client_id });
      }
      this.pending = { provider, state: s.state, redirectUri: s.redirect_uri ?? null };
      if (s.redirect_uri) this.deps.rememberRedirectUri?.(s.redirect_uri);
      await this.deps.openExternal(url);
      return true;
    } catch (err) {
      this.pending = null;
      const status = err instanceof NetworkRequesterError ? err.status : 0;
      this.deps.notify.error(status === 503 ? `${label} integration is not configured` : 'Failed to start connection');
      return false;
    }
  }

  /** A link from any deep-link source; only the answer to the connection started here is used. */
  async handleLink(link: string): Promise<void> {
    if (!link.startsWith('velkin://integration-callback')) return;
    const pending = this.pending;
    if (!pending || this.handled.has(link)) return;
    let url: URL;
    try {
      url = new URL(link);
    } catch {
      return;
    }
    const linkState = url.searchParams.get('state');
    if (linkState && linkState !== pending.state) {
      console.warn('[Connections] Refused a callback whose state differs from the one this program started');
      return;
    }
    this.handled.add(link);
    this.pending = null;
    const code = url.searchParams.get('code');
    if (!code) {
      this.deps.notify.error('OAuth callback missing authorization code');
      return;
    }
    const label = CONNECTION_LABELS[pending.provider] ?? pending.provider;
    try {
      const body: Record<string, string> = { code, state: linkState ?? pending.state };
      if (pending.redirectUri) body.redirect_uri = pending.redirectUri;
      await this.deps.requester.post(`${connectionBase(pending.provider)}/exchange-code`, { body });
      this.deps.notify.success(`${label} connected successfully`);
      for (const l of [...this.connectedListeners]) l(pending.provider);
    } catch (err) {
      const data = err instanceof NetworkRequesterError ? (err.data as { error?: unknown } | null) : null;
      this.deps.notify.error(typeof data?.error === 'string' ? data.error : 'Failed to connect account');
    }
  }
}
