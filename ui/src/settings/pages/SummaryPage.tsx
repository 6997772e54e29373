// Settings "Summary": the template and the model that new summaries use by default.
import type { NetworkRequester } from '../../network/NetworkRequester';
import { usePreferences } from './preferences';
import { ChoiceGroup, ErrorNotice } from './SettingsList';
import { failureText, readChoice, useAction, useRequester, useServiceList } from './serviceData';

export function SummaryPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const templates = useServiceList(req, '/api/v1/summary/templates', readChoice);
  const models = useServiceList(req, '/api/v1/summary/models', readChoice);
  const prefs = usePreferences(req);
  const action = useAction();
  const loadError = [templates, models, prefs].find((a) => a.error !== undefined)?.error;
  const retry = () => void Promise.all([templates.reload(), models.reload(), prefs.reload()]);
  const choose = (field: 'summaryTemplateId' | 'summaryModelId', id: string, what: string) =>
    void action.run(field, () => prefs.change({ [field]: id }), `Failed to change the default ${what}`, `Default ${what} saved`);

  return (
    <div className="stack" data-testid="summary-settings">
      <h1>Summary</h1>
      <p className="muted">How Velkin summarises your conversations. Changes apply to new summaries.</p>
      <ErrorNotice text={action.error} />
      <ErrorNotice text={loadError !== undefined ? failureText(loadError, 'Failed to load the summary settings') : null} onRetry={retry} />
      {templates.data && (
        <ChoiceGroup
          legend="Default template"
          name="summary-template"
          options={templates.data}
          value={prefs.data?.summaryTemplateId ?? null}
          disabled={action.busy !== null || !prefs.data}
          onChoose={(id) => choose('summaryTemplateId', id, 'template')}
        />
      )}
      {models.data && (
        <ChoiceGroup
          legend="Default model"
          name="summary-model"
          options={models.data}
          value={prefs.data?.summaryModelId ?? null}
          disabled={action.busy !== null || !prefs.data}
          onChoose={(id) => choose('summaryModelId', id, 'model')}
        />
      )}
      {!templates.data && !models.data && (templates.loading || models.loading) && <p className="muted">Loading…</p>}
    </div>
  );
}
