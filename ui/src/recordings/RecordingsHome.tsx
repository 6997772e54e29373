// The recordings home: the user's recordings from the service, newest first, each row with its
// gradient, title, date, duration and status, opening the recording. A "Team" view lists what
// the organisation's members shared; it is offered behind its feature flag and to every member
// of an organisation. The list is asked for again when shown and when an upload completes.
import { useEffect, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router-dom';
import { FEATURE_FLAGS } from '../analytics/analytics';
import { useFeatureFlag } from '../analytics/shared';
import type { NetworkRequester } from '../network/NetworkRequester';
import { friendlyErrorText } from '../network/friendlyError';
import { api } from '../network/service';
import { useServiceAnswer } from '../network/serviceAnswers';
import { currentOrganization } from '../organization/currentOrganization';
import { CURRENT_ORGANIZATION_KEY } from '../settings/pages/teamAccess';
import { UNTITLED, formatDate, formatDuration, gradientOf, statusLabel, teamViewOffered, type Recording, type RecordingPage } from './model';
import { RecordingGradient } from './RecordingGradient';
import { PAGE_SIZE, listKey, listRecordings, type ListView } from './service';

/** The most rows the list shows (the service's largest page). */
const MAX_LIST = 100;

export interface RecordingsHomeProps {
  requester?: NetworkRequester;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

/** Where a row leads: own recordings to their detail, a teammate's to its share view. */
export function rowTarget(rec: Recording, view: ListView): string {
  if (view === 'team' && !rec.isMine && rec.shareCode) return `/app/share/${encodeURIComponent(rec.shareCode)}`;
  return `/app/recordings/${encodeURIComponent(rec.id)}`;
}

function RecordingRow({ rec, view }: { rec: Recording; view: ListView }) {
  const status = statusLabel(rec);
  return (
    <li>
      <Link className="rec-row" to={rowTarget(rec, view)} data-testid="recording-row">
        <RecordingGradient gradient={gradientOf(rec)} />
        <span className="rec-row-main">
          <span className="rec-row-title">{rec.title || UNTITLED}</span>
          <span className="muted rec-row-meta">
            {[formatDate(rec.recordedAt), formatDuration(rec.duration), view === 'team' && !rec.isMine ? rec.ownerEmail : null].filter(Boolean).join(' · ')}
          </span>
        </span>
        <span className={`rec-status rec-status-${status.toLowerCase()}`}>{status}</span>
      </Link>
    </li>
  );
}

export function RecordingsHome({ requester, storage }: RecordingsHomeProps) {
  const req = requester ?? api();
  const store = storage ?? localStorage;
  const [params, setParams] = useSearchParams();
  const teamFlag = useFeatureFlag(FEATURE_FLAGS.teamManagement);
  const org = useServiceAnswer<unknown>(CURRENT_ORGANIZATION_KEY, () => currentOrganization(req, store));
  const offered = teamViewOffered(teamFlag, org.data ?? null);
  const view: ListView = offered && params.get('view') === 'team' ? 'team' : 'mine';
  const [limit, setLimit] = useState(PAGE_SIZE);
  useEffect(() => setLimit(PAGE_SIZE), [view]);

  const list = useServiceAnswer<RecordingPage>(listKey(view, limit), () => listRecordings(req, view, limit));
  // While a longer page loads, the rows already shown stay.
  const shown = useRef<{ view: ListView; page: RecordingPage } | null>(null);
  if (list.data) shown.current = { view, page: list.data };
  const page = list.data ?? (shown.current?.view === view ? shown.current.page : undefined);

  const { reload } = list;
  useEffect(() => {
    void reload();
    const onUpload = () => void reload();
    window.addEventListener('upload-complete', onUpload);
    return () => window.removeEventListener('upload-complete', onUpload);
  }, [reload]);

  const choose = (v: ListView) =>
    setParams(
      (old) => {
        const next = new URLSearchParams(old);
        if (v === 'team') next.set('view', 'team');
        else next.delete('view');
        return next;
      },
      { replace: true },
    );

  return (
    <div data-testid="home-page" className="rec-home">
      <div className="rec-home-head">
        <h1>{view === 'team' ? 'Team recordings' : 'Recordings'}</h1>
        {offered && (
          <div role="tablist" aria-label="Recordings view" className="rec-tablist">
            <button role="tab" aria-selected={view === 'mine'} className={view === 'mine' ? 'active' : undefined} onClick={() => choose('mine')}>
              My recordings
            </button>
            <button role="tab" aria-selected={view === 'team'} className={view === 'team' ? 'active' : undefined} onClick={() => choose('team')}>
              Team
            </button>
          </div>
        )}
      </div>
      {list.error !== undefined && (
        <div role="alert" className="error rec-error">
          {friendlyErrorText(list.error, 'Failed to load recordings')}{' '}
          <button className="link" onClick={() => void reload()}>
            Try again
          </button>
        </div>
      )}
      {!page && list.loading && (
        <p className="muted" role="status">
          Loading recordings…
        </p>
      )}
      {page && page.recordings.length === 0 && (
        <p className="muted rec-empty" data-testid="recordings-empty">
          {view === 'team' ? 'Nobody on your team has shared a recording yet.' : 'No recordings yet. Start a conversation and it will appear here.'}
        </p>
      )}
      {page && page.recordings.length > 0 && (
        <>
          <ul className="rec-list" aria-label={view === 'team' ? 'Team recordings' : 'Recordings'}>
            {page.recordings.map((r) => (
              <RecordingRow key={r.id} rec={r} view={view} />
            ))}
          </ul>
          {page.total > page.recordings.length &&
            (page.recordings.length < MAX_LIST ? (
              <button onClick={() => setLimit(Math.min(MAX_LIST, page.recordings.length + PAGE_SIZE))} disabled={list.loading}>
                {list.loading ? 'Loading…' : 'Show more'}
              </button>
            ) : (
              <p className="muted">Showing the {MAX_LIST} newest recordings.</p>
            ))}
        </>
      )}
    </div>
  );
}
