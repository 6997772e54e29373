// A shared recording, read-only and without sign-in: by share code (/app/share/:code) or by
// token (/shared/recording?token=…). Crawlers are kept away while it is shown.
import { useParams, useSearchParams } from 'react-router-dom';
import { useNoIndex } from '../app/noIndex';
import { NetworkRequesterError, type NetworkRequester } from '../network/NetworkRequester';
import { friendlyErrorText } from '../network/friendlyError';
import { api } from '../network/service';
import { useServiceAnswer } from '../network/serviceAnswers';
import type { Recording } from './model';
import { RecordingHeader } from './RecordingDetailPage';
import { RecordingTabs } from './RecordingTabs';
import { getSharedRecording, sharedKey, type ShareRef } from './service';

export const SHARE_NOT_FOUND_TEXT = 'This shared recording was not found. The link may be mistyped, or sharing was turned off.';
export const SHARE_INCOMPLETE_TEXT = 'This share link is incomplete.';

export function SharedRecordingPage({ by, requester }: { by: 'code' | 'token'; requester?: NetworkRequester }) {
  useNoIndex();
  const req = requester ?? api();
  const { code } = useParams();
  const [params] = useSearchParams();
  const value = by === 'code' ? (code ?? '') : (params.get('token') ?? '');
  const ref: ShareRef | null = value ? (by === 'code' ? { code: value } : { token: value }) : null;
  const answer = useServiceAnswer<Recording>(ref ? sharedKey(ref) : null, () => getSharedRecording(req, ref!));

  let body;
  if (!ref) body = <p role="alert" className="error">{SHARE_INCOMPLETE_TEXT}</p>;
  else if (answer.data) {
    body = (
      <>
        <RecordingHeader recording={answer.data} />
        <RecordingTabs recording={answer.data} />
      </>
    );
  } else if (answer.error !== undefined) {
    const missing = answer.error instanceof NetworkRequesterError && (answer.error.status === 404 || answer.error.status === 400);
    body = (
      <p role="alert" className="error">
        {missing ? SHARE_NOT_FOUND_TEXT : friendlyErrorText(answer.error, 'Failed to load the shared recording')}
      </p>
    );
  } else
    body = (
      <p className="muted" role="status">
        Loading shared recording…
      </p>
    );

  return (
    <div className="rec-shared" data-testid="shared-recording">
      <div className="rec-shared-brand">Velkin · Shared recording</div>
      <div className="rec-detail">{body}</div>
    </div>
  );
}
