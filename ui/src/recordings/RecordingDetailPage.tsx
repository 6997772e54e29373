// The recording detail (/app/recordings/:recordingId): title, date, duration and status, the
// content tabs (query key `tab`), a share link (made, copied, withdrawn), moving to the trash, the
// compact player and the recording editor (each behind its feature flag; the editor only where
// editorOffered says so).
import { useEffect, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { FEATURE_FLAGS } from '../analytics/analytics';
import { useFeatureFlag } from '../analytics/shared';
import { isDesktop } from '../bridge';
import { writeClipboardText } from '../bridge/facilities/dialog';
import type { NetworkRequester } from '../network/NetworkRequester';
import { friendlyErrorText } from '../network/friendlyError';
import { api } from '../network/service';
import { useServiceAnswer } from '../network/serviceAnswers';
import { toast } from '../toasts/toastStore';
import type { LocalAudio } from './audioSource';
import { CompactPlayer } from './CompactPlayer';
import { UNTITLED, editorOffered, formatDate, formatDuration, gradientOf, statusLabel, type Recording } from './model';
import { RecordingEditor } from './RecordingEditor';
import { RecordingGradient } from './RecordingGradient';
import { RecordingTabs } from './RecordingTabs';
import { createShare, deleteShare, detailKey, getRecording, moveToTrash, type ShareLink } from './service';

export interface RecordingDetailProps {
  requester?: NetworkRequester;
  /** The local audio store for the player (default: the page's own). */
  localAudio?: LocalAudio | null;
}

async function copyText(text: string): Promise<void> {
  if (isDesktop()) {
    try {
      await writeClipboardText(text);
      return;
    } catch {
      // no clipboard facility here: try the page's own
    }
  }
  await navigator.clipboard.writeText(text);
}

/** Title, date, duration and status of a recording, with its picture. */
export function RecordingHeader({ recording }: { recording: Recording }) {
  const status = statusLabel(recording);
  return (
    <header className="rec-head">
      <RecordingGradient gradient={gradientOf(recording)} size={64} />
      <div>
        <h1>{recording.title || UNTITLED}</h1>
        <p className="muted">
          {[formatDate(recording.recordedAt), formatDuration(recording.duration)].filter(Boolean).join(' · ')}{' '}
          <span className={`rec-status rec-status-${status.toLowerCase()}`}>{status}</span>
        </p>
      </div>
    </header>
  );
}

function ShareBox({ recording, requester }: { recording: Recording; requester: NetworkRequester }) {
  const [link, setLink] = useState<ShareLink | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => setLink(null), [recording.id]);
  const address = link ? link.url || `/s/${encodeURIComponent(link.code)}` : '';

  const share = async () => {
    setBusy(true);
    try {
      setLink(await createShare(requester, recording.id));
    } catch (err) {
      toast.error(friendlyErrorText(err, 'Failed to create a share link'));
    } finally {
      setBusy(false);
    }
  };

  const unshare = async () => {
    setBusy(true);
    try {
      await deleteShare(requester, recording.id);
      setLink(null);
      toast.success('The share link no longer works');
    } catch (err) {
      toast.error(friendlyErrorText(err, 'Failed to stop sharing'));
    } finally {
      setBusy(false);
    }
  };

  if (!link)
    return (
      <button onClick={() => void share()} disabled={busy}>
        {busy ? 'Sharing…' : 'Share'}
      </button>
    );
  return (
    <div className="row rec-share">
      <input readOnly value={address} aria-label="Share link" data-testid="share-link" onFocus={(e) => e.currentTarget.select()} />
      <button
        onClick={() =>
          void copyText(address).then(
            () => toast.success('Link copied'),
            () => toast.error('Failed to copy the link'),
          )
        }
      >
        Copy link
      </button>
      <button onClick={() => void unshare()} disabled={busy}>
        Stop sharing
      </button>
    </div>
  );
}

function TrashButton({ recording, requester }: { recording: Recording; requester: NetworkRequester }) {
  const navigate = useNavigate();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => setAsking(false), [recording.id]);
  const trash = async () => {
    setBusy(true);
    try {
      await moveToTrash(requester, recording.id);
      toast.success('Recording moved to the trash');
      navigate('/app');
    } catch (err) {
      toast.error(friendlyErrorText(err, 'Failed to delete the recording'));
      setBusy(false);
    }
  };
  if (!asking) return <button onClick={() => setAsking(true)}>Move to trash</button>;
  return (
    <span className="row" role="group" aria-label="Confirm moving to the trash">
      <button className="primary" onClick={() => void trash()} disabled={busy}>
        {busy ? 'Moving…' : 'Move to trash'}
      </button>
      <button onClick={() => setAsking(false)} disabled={busy}>
        Keep it
      </button>
    </span>
  );
}

export function RecordingDetailPage({ requester, localAudio }: RecordingDetailProps) {
  const req = requester ?? api();
  const id = useParams().recordingId ?? '';
  const answer = useServiceAnswer<Recording>(id ? detailKey(id) : null, () => getRecording(req, id));
  const playerOn = useFeatureFlag(FEATURE_FLAGS.compactPlayer);
  const editorOn = useFeatureFlag(FEATURE_FLAGS.recordingEditor);
  const [editing, setEditing] = useState(false);
  const { reload } = answer;

  useEffect(() => {
    setEditing(false);
    void reload();
  }, [reload]);

  // The service finished with a recording (an upload, or processing seen by the poll): when it
  // is this one, or the event names none, ask again.
  useEffect(() => {
    const onDone = (e: Event) => {
      const named = (e as CustomEvent<{ recordingId?: unknown } | null>).detail?.recordingId;
      if (named === undefined || named === id) void reload();
    };
    window.addEventListener('upload-complete', onDone);
    return () => window.removeEventListener('upload-complete', onDone);
  }, [id, reload]);

  const rec = answer.data;
  if (!rec) {
    return (
      <div className="rec-detail" data-testid="recording-detail">
        <Link to="/app">← Recordings</Link>
        {answer.error !== undefined ? (
          <p role="alert" className="error">
            {friendlyErrorText(answer.error, 'Failed to load the recording')}{' '}
            <button className="link" onClick={() => void reload()}>
              Try again
            </button>
          </p>
        ) : (
          <p className="muted" role="status">
            Loading recording…
          </p>
        )}
      </div>
    );
  }

  return (
    <div className="rec-detail" data-testid="recording-detail">
      <Link to="/app">← Recordings</Link>
      <RecordingHeader recording={rec} />
      {answer.error !== undefined && (
        <p role="alert" className="error">
          {friendlyErrorText(answer.error, 'Failed to refresh the recording')}
        </p>
      )}
      <div className="row rec-actions-bar">
        <ShareBox recording={rec} requester={req} />
        {editorOffered(editorOn, rec) && !editing && <button onClick={() => setEditing(true)}>Edit</button>}
        <TrashButton recording={rec} requester={req} />
      </div>
      {playerOn && <CompactPlayer recording={rec} requester={req} local={localAudio} />}
      {editing ? (
        <RecordingEditor
          recording={rec}
          requester={req}
          onCancel={() => setEditing(false)}
          onSaved={() => {
            setEditing(false);
            toast.success('Recording saved');
            void reload();
          }}
        />
      ) : (
        <RecordingTabs recording={rec} />
      )}
    </div>
  );
}
