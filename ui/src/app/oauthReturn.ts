// The authorisation return page of the browser deployment: what the state says, which service
// call exchanges the code, and where the browser may be sent afterwards.

export const INTEGRATION_LABELS: Record<string, string> = {
  todoist: 'Todoist',
  ticktick: 'TickTick',
  notion: 'Notion',
  linear: 'Linear',
  asana: 'Asana',
  clickup: 'ClickUp',
  'google-tasks': 'Google Tasks',
  'google-calendar': 'Google Calendar',
  'google-drive': 'Google Drive',
  'outlook-calendar': 'Outlook Calendar',
  onedrive: 'OneDrive',
};

export interface OAuthStateInfo {
  provider: string | null;
  origin: string | null;
  platform: 'desktop' | 'web' | null;
}

export function parseOAuthState(state: string): OAuthStateInfo {
  const first = state.split('.')[0] ?? '';
  try {
    const b64 = first.replace(/-/g, '+').replace(/_/g, '/');
    const json = JSON.parse(atob(b64.padEnd(Math.ceil(b64.length / 4) * 4, '=')));
    if (!json || typeof json !== 'object') throw new Error('not an object');
    return {
      provider: typeof json.provider === 'string' && json.provider in INTEGRATION_LABELS ? json.provider : null,
      origin: typeof json.origin === 'string' ? json.origin : null,
      platform: json.platform === 'desktop' || json.platform === 'web' ? json.platform : null,
    };
  } catch {
    return { provider: null, origin: null, platform: null };
  }
}

export function exchangePath(provider: string): string {
  if (provider === 'google-calendar') return '/api/v2/calendar/google/exchange-code';
  if (provider === 'outlook-calendar') return '/api/v2/calendar/outlook/exchange-code';
  return `/api/v2/integrations/${encodeURIComponent(provider)}/exchange-code`;
}

/**
 * Where to go after a successful exchange: the other origin named by the state only when it is
 * allow-listed; otherwise this page's own origin.
 */
export function returnAddress(stateOrigin: string | null, ownOrigin: string, allowed: string[], provider: string): { external: string | null } {
  if (!stateOrigin) return { external: null };
  let origin: string;
  try {
    origin = new URL(stateOrigin).origin;
  } catch {
    return { external: null };
  }
  if (origin === ownOrigin || !allowed.includes(origin)) return { external: null };
  const q = new URLSearchParams({ connected: provider, label: INTEGRATION_LABELS[provider] ?? provider });
  return { external: `${origin}/app/settings/integrations?${q}` };
}
