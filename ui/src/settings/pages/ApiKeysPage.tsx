// Settings "API Keys": the user's keys for the service's API. A new key's secret is shown once,
// right after it is made, and is kept only on screen (never stored or logged): closing the notice
// or leaving the page forgets it.
import { useState } from 'react';
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { toast } from '../../toasts/toastStore';
import { copyText } from './copyText';
import { SettingsList } from './SettingsList';
import { formatDate, text, unwrapData, useRequester, useServiceList, type Reader } from './serviceData';

interface ApiKey {
  id: string;
  name: string;
  prefix: string | null;
  createdAt: string | null;
  lastUsedAt: string | null;
}

const readKey: Reader<ApiKey> = (r) => {
  const id = text(r.id);
  return id ? { id, name: text(r.name) ?? 'API key', prefix: text(r.prefix), createdAt: text(r.createdAt), lastUsedAt: text(r.lastUsedAt) } : null;
};

export const MAX_KEY_NAME = 64;

export function validateKeyName(value: string): string | null {
  if (!value) return 'Name the key after where you will use it';
  if (value.length > MAX_KEY_NAME) return `Keep the name under ${MAX_KEY_NAME + 1} characters`;
  return null;
}

export function ApiKeysPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const keys = useServiceList(req, '/api/v1/api-keys', readKey);
  const [created, setCreated] = useState<{ name: string; secret: string } | null>(null);

  const create = async (name: string) => {
    setCreated(null);
    const res = await req.post('/api/v1/api-keys', { body: { name } });
    const data = unwrapData(res.data) as Record<string, unknown> | null;
    const secret = data ? text(data.secret) : null;
    if (!secret) throw new Error('The service created the key but did not answer its secret. Revoke it and try again.');
    setCreated({ name, secret });
  };

  const copy = async (secret: string) => {
    try {
      await copyText(secret);
      toast.success('API key copied');
    } catch {
      toast.error('Could not copy the key. Select it and copy it yourself.');
    }
  };

  return (
    <div className="stack" data-testid="api-keys-settings">
      <h1>API Keys</h1>
      <p className="muted">Keys let scripts and other services use Velkin as you. Treat them like passwords.</p>
      {created && (
        <div className="card settings-secret" role="status" aria-label="New API key">
          <div className="grow stack">
            <strong>Your new key “{created.name}”</strong>
            <span>Copy it now: you will not be able to see it again.</span>
            <span className="row settings-copy">
              <input readOnly value={created.secret} aria-label="New API key secret" onFocus={(e) => e.target.select()} />
              <button type="button" onClick={() => void copy(created.secret)}>
                Copy
              </button>
            </span>
          </div>
          <button type="button" className="primary" onClick={() => setCreated(null)}>
            Done
          </button>
        </div>
      )}
      <SettingsList
        name="API keys"
        answer={keys}
        loadFailure="Failed to load your API keys"
        empty="You have no API keys."
        keyOf={(k) => k.id}
        describe={(k) => (
          <>
            <strong>{k.name}</strong>
            <span className="muted settings-block">
              {[k.prefix && `${k.prefix}…`, k.createdAt && `Created ${formatDate(k.createdAt)}`, k.lastUsedAt ? `Last used ${formatDate(k.lastUsedAt)}` : 'Never used']
                .filter(Boolean)
                .join(' · ')}
            </span>
          </>
        )}
        actions={[
          {
            label: 'Revoke',
            run: (k) => req.delete(servicePath`/api/v1/api-keys/${k.id}`),
            confirm: (k) => `Revoke “${k.name}”? Anything using it stops working at once.`,
            failure: 'Failed to revoke the key',
            success: 'API key revoked',
          },
        ]}
        add={{
          label: 'Key name',
          placeholder: 'e.g. Zapier',
          button: 'Create key',
          validate: validateKeyName,
          submit: create,
          failure: 'Failed to create the key',
        }}
      />
    </div>
  );
}
