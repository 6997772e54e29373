// Settings "Developers": where the service's API is and the ways in: API keys and webhooks.
import { Link } from 'react-router-dom';
import { getSettings } from '../../settings/settings';

export function DevelopersPage() {
  const base = getSettings().serviceBaseUrl;
  return (
    <div className="stack" data-testid="developers-settings">
      <h1>Developers</h1>
      <p className="muted">Connect your own tools to Velkin: call its API with a key, or let Velkin call you when something happens.</p>
      {base && (
        <p>
          API address: <code>{base}</code>
        </p>
      )}
      <Link to="/app/settings/api-keys" className="card settings-link">
        <span className="grow">
          <strong>API Keys</strong>
          <span className="muted settings-block">Create and revoke keys that let your scripts and services use your account.</span>
        </span>
      </Link>
      <Link to="/app/settings/webhooks" className="card settings-link">
        <span className="grow">
          <strong>Webhooks</strong>
          <span className="muted settings-block">Have Velkin send an HTTPS request when a recording, transcript or summary is ready.</span>
        </span>
      </Link>
    </div>
  );
}
