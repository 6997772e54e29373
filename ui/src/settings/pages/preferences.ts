// The user's summary and language preferences, shared by the Summary and Language pages: one
// cached answer, changed field by field.
import type { NetworkRequester } from '../../network/NetworkRequester';
import { text, useServiceRecord } from './serviceData';

export const PREFERENCES_PATH = '/api/v1/users/current/preferences';

export interface Preferences {
  summaryTemplateId: string | null;
  summaryModelId: string | null;
  transcriptionLanguage: string | null;
  summaryLanguage: string | null;
}

export function readPreferences(data: unknown): Preferences {
  const r = data && typeof data === 'object' ? (data as Record<string, unknown>) : {};
  return {
    summaryTemplateId: text(r.summaryTemplateId),
    summaryModelId: text(r.summaryModelId),
    transcriptionLanguage: text(r.transcriptionLanguage),
    summaryLanguage: text(r.summaryLanguage),
  };
}

export function usePreferences(requester: NetworkRequester) {
  const answer = useServiceRecord(requester, PREFERENCES_PATH, readPreferences);
  const change = async (fields: Partial<Preferences>) => {
    await requester.patch(PREFERENCES_PATH, { body: fields });
    await answer.reload();
  };
  return { ...answer, change };
}
