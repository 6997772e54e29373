// Settings "Language": the language conversations are transcribed in (or detected) and the
// language of their summaries (or the conversation's own).
import type { NetworkRequester } from '../../network/NetworkRequester';
import { usePreferences, type Preferences } from './preferences';
import { ErrorNotice } from './SettingsList';
import { failureText, readChoice, useAction, useRequester, useServiceList } from './serviceData';

const AUTO = 'auto';

export function LanguagePage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const languages = useServiceList(req, '/api/v1/languages', readChoice);
  const prefs = usePreferences(req);
  const action = useAction();
  const loadError = languages.error ?? prefs.error;
  const ready = languages.data !== undefined && prefs.data !== undefined;

  const select = (field: keyof Preferences, label: string, autoLabel: string) => (
    <label>
      <span>{label}</span>
      <select
        value={prefs.data?.[field] ?? AUTO}
        disabled={!ready || action.busy !== null}
        onChange={(e) => {
          const value = e.target.value;
          void action.run(field, () => prefs.change({ [field]: value }), `Failed to change the ${label.toLowerCase()}`, `${label} saved`);
        }}
      >
        <option value={AUTO}>{autoLabel}</option>
        {(languages.data ?? []).map((l) => (
          <option key={l.id} value={l.id}>
            {l.name}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <div className="stack" data-testid="language-settings">
      <h1>Language</h1>
      <p className="muted">Choose the language Velkin listens for and writes summaries in.</p>
      <ErrorNotice text={action.error} />
      <ErrorNotice
        text={loadError !== undefined ? failureText(loadError, 'Failed to load the language settings') : null}
        onRetry={() => void Promise.all([languages.reload(), prefs.reload()])}
      />
      {select('transcriptionLanguage', 'Transcription language', 'Detect automatically')}
      {select('summaryLanguage', 'Summary language', 'Same as the conversation')}
    </div>
  );
}
