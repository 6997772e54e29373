// The recording editor: the title and the text of each transcript segment, saved to the
// service in one PUT. Times and speakers stay as they were.
import { useState } from 'react';
import type { NetworkRequester } from '../network/NetworkRequester';
import { friendlyErrorText } from '../network/friendlyError';
import { formatDuration, type Recording } from './model';
import { saveRecordingEdits } from './service';

export interface RecordingEditorProps {
  recording: Recording;
  requester: NetworkRequester;
  onSaved: (updated: Recording) => void;
  onCancel: () => void;
}

export function RecordingEditor({ recording, requester, onSaved, onCancel }: RecordingEditorProps) {
  const [title, setTitle] = useState(recording.title);
  const [texts, setTexts] = useState(() => recording.segments.map((s) => s.text));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const titleOk = title.trim() !== '';

  const save = async () => {
    if (!titleOk) return;
    setSaving(true);
    setError(null);
    try {
      const segments = recording.segments.map((s, i) => ({ ...s, text: texts[i] ?? s.text }));
      onSaved(await saveRecordingEdits(requester, recording, { title: title.trim(), segments }));
    } catch (err) {
      setError(friendlyErrorText(err, 'Failed to save the recording'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      className="rec-editor stack"
      aria-label="Edit recording"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <label>
        Title
        <input value={title} onChange={(e) => setTitle(e.currentTarget.value)} maxLength={300} />
      </label>
      {!titleOk && <span className="error">A recording needs a title.</span>}
      {recording.segments.length > 0 && (
        <fieldset className="rec-editor-segments">
          <legend>Transcript</legend>
          {recording.segments.map((s, i) => (
            <label key={i}>
              <span className="muted">
                {formatDuration(s.start)}
                {s.speaker ? ` · ${s.speaker}` : ''}
              </span>
              <textarea
                aria-label={`Segment at ${formatDuration(s.start)}`}
                value={texts[i] ?? s.text}
                rows={2}
                onChange={(e) => {
                  const v = e.currentTarget.value;
                  setTexts((old) => recording.segments.map((seg, j) => (j === i ? v : (old[j] ?? seg.text))));
                }}
              />
            </label>
          ))}
        </fieldset>
      )}
      {error && (
        <p role="alert" className="error">
          {error}
        </p>
      )}
      <div className="row">
        <button type="submit" className="primary" disabled={saving || !titleOk}>
          {saving ? 'Saving…' : 'Save'}
        </button>
        <button type="button" onClick={onCancel} disabled={saving}>
          Cancel
        </button>
      </div>
    </form>
  );
}
