// Return page of an outside account's authorisation. For the desktop program it hands code and
// state on through a velkin://integration-callback link; in the browser deployment it exchanges
// the code with the service itself.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { isDesktop } from '../bridge';
import { NetworkRequesterError } from '../network/NetworkRequester';
import { api } from '../network/service';
import { getSettings } from '../settings/settings';
import { INTEGRATION_LABELS, exchangePath, parseOAuthState, returnAddress } from './oauthReturn';

type View = { kind: 'connecting' } | { kind: 'failed'; text: string };

export function OAuthCallbackPage() {
  const navigate = useNavigate();
  const params = useMemo(() => new URLSearchParams(window.location.search || window.location.hash.split('?')[1] || ''), []);
  const code = params.get('code');
  const state = params.get('state');
  const info = useMemo(() => (state ? parseOAuthState(state) : null), [state]);
  const toDesktop = !!info && (info.platform === 'desktop' || isDesktop());
  const link = code && state ? `velkin://integration-callback?${new URLSearchParams({ code, state })}` : '';
  const [view, setView] = useState<View>({ kind: 'connecting' });

  useEffect(() => {
    if (!code || !state || !info) return;
    if (toDesktop) {
      window.location.assign(link);
      return;
    }
    const provider = info.provider;
    if (!provider) return;
    const label = INTEGRATION_LABELS[provider];
    const redirectUri = sessionStorage.getItem('velkin_oauth_redirect_uri');
    sessionStorage.removeItem('velkin_oauth_redirect_uri');
    const body: Record<string, string> = { code, state };
    if (redirectUri) body.redirect_uri = redirectUri;
    api()
      .post(exchangePath(provider), { body })
      .then(() => {
        const target = returnAddress(info.origin, window.location.origin, getSettings().oauthReturnOrigins, provider);
        if (target.external) window.location.assign(target.external);
        else navigate('/app/settings/integrations', { replace: true, state: { connected: provider, label } });
      })
      .catch((err) => {
        const data = err instanceof NetworkRequesterError ? (err.data as { error?: unknown } | null) : null;
        setView({ kind: 'failed', text: typeof data?.error === 'string' ? data.error : `Failed to connect ${label}.` });
      });
  }, [code, state, info, toDesktop, link, navigate]);

  if (!code || !state) return <main className="centered"><p className="error">OAuth callback is missing required parameters.</p></main>;
  if (toDesktop) {
    return (
      <main className="centered">
        <h1>Authorization successful</h1>
        <p>Redirecting to Velkin app…</p>
        <a href={link}>open Velkin manually</a>
      </main>
    );
  }
  if (!info?.provider) return <main className="centered"><p className="error">Could not determine integration provider.</p></main>;
  if (view.kind === 'failed') {
    return (
      <main className="centered">
        <h1>Something went wrong</h1>
        <p className="error">{view.text}</p>
        <button onClick={() => navigate('/app/settings/integrations')}>Back to Connections</button>
      </main>
    );
  }
  return (
    <main className="centered">
      <h1>Connecting your account…</h1>
      <p>Please wait while we finish setting things up.</p>
    </main>
  );
}
