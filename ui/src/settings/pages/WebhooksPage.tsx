// Settings "Webhooks": addresses Velkin calls when a recording, transcript or summary is ready.
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { SettingsList } from './SettingsList';
import { formatDate, text, useRequester, useServiceList, type Reader } from './serviceData';
import { webhookUrlProblem } from './webhookUrl';

interface Webhook {
  id: string;
  url: string;
  events: string[];
  createdAt: string | null;
}

const readWebhook: Reader<Webhook> = (r) => {
  const id = text(r.id);
  const url = text(r.url);
  const events = Array.isArray(r.events) ? r.events.filter((e): e is string => typeof e === 'string') : [];
  return id && url ? { id, url, events, createdAt: text(r.createdAt) } : null;
};

export function WebhooksPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const hooks = useServiceList(req, '/api/v1/webhooks', readWebhook);
  return (
    <div className="stack" data-testid="webhooks-settings">
      <h1>Webhooks</h1>
      <p className="muted">Velkin sends a POST request with a JSON body to each address when a recording, its transcript or its summary is ready.</p>
      <SettingsList
        name="Webhooks"
        answer={hooks}
        loadFailure="Failed to load your webhooks"
        empty="No webhooks yet."
        keyOf={(h) => h.id}
        describe={(h) => (
          <>
            <strong className="settings-url">{h.url}</strong>
            <span className="muted settings-block">{[h.events.join(', '), h.createdAt && `Added ${formatDate(h.createdAt)}`].filter(Boolean).join(' · ')}</span>
          </>
        )}
        actions={[
          {
            label: 'Delete',
            run: (h) => req.delete(servicePath`/api/v1/webhooks/${h.id}`),
            confirm: (h) => `Delete the webhook to ${h.url}? Velkin stops calling it.`,
            failure: 'Failed to delete the webhook',
            success: 'Webhook deleted',
          },
        ]}
        add={{
          label: 'Endpoint address',
          placeholder: 'https://example.com/velkin-events',
          button: 'Add webhook',
          type: 'url',
          validate: webhookUrlProblem,
          submit: (url) => req.post('/api/v1/webhooks', { body: { url } }),
          failure: 'Failed to add the webhook',
          success: 'Webhook added',
        }}
      />
    </div>
  );
}
