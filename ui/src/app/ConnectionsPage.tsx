// Settings page "Connections": outside accounts (calendars, task and storage services) with their
// connection status and a Connect button. Connecting opens the provider in the system browser;
// the answer comes back as a velkin://integration-callback link (or, in the browser deployment,
// through the authorisation return page, which navigates here with the connected provider).
import { useCallback, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { FEATURE_FLAGS } from '../analytics/analytics';
import { useFeatureFlag } from '../analytics/shared';
import { accountConnections } from '../auth/AuthContext';
import { AccountConnections, CONNECTION_GROUPS, CONNECTION_LABELS, connectionStatuses, type ConnectionStatus } from '../auth/connections';
import type { NetworkRequester } from '../network/NetworkRequester';
import { api } from '../network/service';
import { toast } from '../toasts/toastStore';

export interface ConnectionsPageProps {
  connections?: AccountConnections;
  requester?: NetworkRequester;
}

/** The page's groups; Littlebird is listed only while its feature flag is on. */
export function connectionGroups(littlebird: boolean): { title: string; providers: string[] }[] {
  return littlebird ? [...CONNECTION_GROUPS, { title: 'Other', providers: ['littlebird'] }] : CONNECTION_GROUPS;
}

export function ConnectionsPage({ connections, requester }: ConnectionsPageProps) {
  const conn = connections ?? accountConnections();
  const req = requester ?? api();
  const littlebird = useFeatureFlag(FEATURE_FLAGS.littlebird);
  const groups = connectionGroups(littlebird);
  const providerKey = groups.flatMap((g) => g.providers).join(',');
  const [statuses, setStatuses] = useState<Record<string, ConnectionStatus>>({});
  const [loaded, setLoaded] = useState(false);
  const [starting, setStarting] = useState<string | null>(null);
  const [waitingFor, setWaitingFor] = useState<string | null>(null);
  const location = useLocation();
  const navigate = useNavigate();

  const reload = useCallback(
    async (providers: string[]) => {
      const fresh = await connectionStatuses(req, providers);
      setStatuses((old) => ({ ...old, ...fresh }));
    },
    [req],
  );

  useEffect(() => {
    let live = true;
    void connectionStatuses(req, providerKey.split(',')).then((all) => {
      if (!live) return;
      setStatuses(all);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [req, providerKey]);

  // A connection finished through a velkin://integration-callback link.
  useEffect(
    () =>
      conn.onConnected((provider) => {
        setWaitingFor((w) => (w === provider ? null : w));
        void reload([provider]);
      }),
    [conn, reload],
  );

  // Back from the authorisation return page (browser deployment): state or query names the provider.
  useEffect(() => {
    const fromState = (location.state as { connected?: unknown; label?: unknown } | null) ?? null;
    const query = new URLSearchParams(location.search);
    const provider = typeof fromState?.connected === 'string' ? fromState.connected : query.get('connected');
    if (!provider) return;
    const label = (typeof fromState?.label === 'string' ? fromState.label : query.get('label')) || CONNECTION_LABELS[provider] || provider;
    toast.success(`${label} connected successfully`);
    navigate(location.pathname, { replace: true, state: null });
    void reload([provider]);
  }, [location, navigate, reload]);

  const connect = async (provider: string) => {
    setStarting(provider);
    const started = await conn.start(provider);
    setStarting(null);
    setWaitingFor(started ? provider : null);
  };

  return (
    <div className="stack" data-testid="connections-page">
      <h1>Connections</h1>
      <p className="muted">Connect your calendars, task managers and storage to Velkin.</p>
      {groups.map((g) => (
        <section key={g.title} className="stack">
          <h2>{g.title}</h2>
          {g.providers.map((p) => {
            const label = CONNECTION_LABELS[p] ?? p;
            const connected = statuses[p]?.connected ?? false;
            return (
              <div key={p} className="card" data-testid={`connection-${p}`}>
                <div className="grow">
                  <strong>{label}</strong>
                  <div className="muted" data-testid={`connection-status-${p}`}>
                    {!loaded && !(p in statuses) ? 'Checking…' : connected ? 'Connected' : 'Not connected'}
                  </div>
                  {waitingFor === p && <div className="muted">Finish connecting {label} in your browser.</div>}
                </div>
                <button onClick={() => void connect(p)} disabled={starting !== null}>
                  {starting === p ? 'Opening…' : connected ? 'Reconnect' : 'Connect'}
                </button>
              </div>
            );
          })}
        </section>
      ))}
    </div>
  );
}
