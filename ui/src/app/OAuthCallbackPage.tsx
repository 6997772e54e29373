// Return page of an outside account's authorisation: hands code and state to the desktop
// program through a velkin://integration-callback link.
import { useMemo } from 'react';
import { isDesktop } from '../bridge';

export function parseOAuthState(state: string): { provider: string | null; origin: string | null; platform: 'desktop' | 'web' | null } {
  const first = state.split('.')[0] ?? '';
  try {
    const json = JSON.parse(atob(first.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(first.length / 4) * 4, '=')));
    const platform = json.platform === 'desktop' || json.platform === 'web' ? json.platform : null;
    return {
      provider: typeof json.provider === 'string' ? json.provider : null,
      origin: typeof json.origin === 'string' ? json.origin : null,
      platform,
    };
  } catch {
    return { provider: null, origin: null, platform: null };
  }
}

export function OAuthCallbackPage() {
  const params = useMemo(() => new URLSearchParams(window.location.search || window.location.hash.split('?')[1] || ''), []);
  const code = params.get('code');
  const state = params.get('state');
  if (!code || !state) return <main className="centered"><p className="error">OAuth callback is missing required parameters.</p></main>;
  const parsed = parseOAuthState(state);
  if (parsed.platform === 'desktop' || isDesktop()) {
    const link = `velkin://integration-callback?${new URLSearchParams({ code, state }).toString()}`;
    setTimeout(() => window.location.assign(link), 0);
    return (
      <main className="centered">
        <h1>Authorization successful</h1>
        <p>Redirecting to Velkin app…</p>
        <a href={link}>open Velkin manually</a>
      </main>
    );
  }
  // The web application's own exchange comes with the connections page.
  return <main className="centered"><p className="error">Could not determine integration provider.</p></main>;
}
