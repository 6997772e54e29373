// Settings "Speaker Management": the people Velkin knows by name in your recordings.
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { SettingsList } from './SettingsList';
import { text, useRequester, useServiceList, type Reader } from './serviceData';

interface Speaker {
  id: string;
  name: string;
}

const readSpeaker: Reader<Speaker> = (r) => {
  const id = text(r.id);
  const name = text(r.name);
  return id && name ? { id, name } : null;
};

export const MAX_SPEAKER_NAME = 80;

export function validateSpeakerName(value: string): string | null {
  if (!value) return 'Enter a name';
  if (value.length > MAX_SPEAKER_NAME) return `Keep names under ${MAX_SPEAKER_NAME + 1} characters`;
  return null;
}

export function SpeakersPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const speakers = useServiceList(req, '/api/v1/speakers', readSpeaker);
  return (
    <div className="stack" data-testid="speakers-settings">
      <h1>Speaker Management</h1>
      <p className="muted">People Velkin recognises in your recordings. Renaming a speaker changes the name everywhere it appears.</p>
      <SettingsList
        name="Speakers"
        answer={speakers}
        loadFailure="Failed to load your speakers"
        empty="No known speakers yet."
        keyOf={(s) => s.id}
        describe={(s) => <strong>{s.name}</strong>}
        rename={{
          valueOf: (s) => s.name,
          validate: validateSpeakerName,
          save: (s, name) => req.patch(servicePath`/api/v1/speakers/${s.id}`, { body: { name } }),
          failure: 'Failed to rename the speaker',
          success: 'Speaker renamed',
        }}
        actions={[
          {
            label: 'Remove',
            run: (s) => req.delete(servicePath`/api/v1/speakers/${s.id}`),
            confirm: (s) => `Remove ${s.name}? Recordings keep their text but lose this name.`,
            failure: 'Failed to remove the speaker',
            success: 'Speaker removed',
          },
        ]}
        add={{
          label: 'Speaker name',
          placeholder: 'e.g. Ann Lee',
          button: 'Add',
          validate: validateSpeakerName,
          submit: (name) => req.post('/api/v1/speakers', { body: { name } }),
          failure: 'Failed to add the speaker',
          success: 'Speaker added',
        }}
      />
    </div>
  );
}
