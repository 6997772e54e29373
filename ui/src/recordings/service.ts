// The service calls of the recordings pages, and the cache keys of their answers (method, path
// and query, so that every page asking the same thing shares one answer).
import { NetworkRequesterError, servicePath, type NetworkRequester, type Query } from '../network/NetworkRequester';
import { readRecording, readRecordingPage, unwrap, type Recording, type RecordingPage, type TranscriptSegment } from './model';

export const PAGE_SIZE = 20;

export type ListView = 'mine' | 'team';

function keyOf(method: string, path: string, query?: Query): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query ?? {})) if (v !== null && v !== undefined) q.append(k, String(v));
  const s = q.toString();
  return `${method} ${path}${s ? `?${s}` : ''}`;
}

function listPath(view: ListView): string {
  return view === 'team' ? '/api/v1/organization/recordings' : '/api/v1/recordings';
}

export function listKey(view: ListView, limit: number): string {
  return keyOf('GET', listPath(view), { limit, offset: 0 });
}

export async function listRecordings(req: NetworkRequester, view: ListView, limit: number): Promise<RecordingPage> {
  const res = await req.get(listPath(view), { query: { limit, offset: 0 } });
  return readRecordingPage(res.data);
}

export function detailKey(id: string): string {
  return keyOf('GET', servicePath`/api/v1/recordings/${id}`);
}

/** A recording the service answered without an id is as good as none. */
function recordingOrFail(body: unknown, method: string, path: string): Recording {
  const rec = readRecording(body);
  if (!rec) throw new NetworkRequesterError(`${method} ${path} failed with status 404`, 404, body);
  return rec;
}

export async function getRecording(req: NetworkRequester, id: string): Promise<Recording> {
  const path = servicePath`/api/v1/recordings/${id}`;
  return recordingOrFail((await req.get(path)).data, 'GET', path);
}

export interface RecordingEdits {
  title: string;
  segments: TranscriptSegment[];
}

/** Saves the editor's changes: the title, and the transcript with the segments' new texts. */
export async function saveRecordingEdits(req: NetworkRequester, rec: Recording, edits: RecordingEdits): Promise<Recording> {
  const path = servicePath`/api/v1/recordings/${rec.id}`;
  const oldTranscript = rec.raw.transcript;
  const transcript =
    typeof oldTranscript === 'object' && oldTranscript !== null && !Array.isArray(oldTranscript)
      ? { ...(oldTranscript as Record<string, unknown>), segments: edits.segments }
      : { segments: edits.segments };
  const res = await req.put(path, { body: { title: edits.title, transcript } });
  return readRecording(res.data) ?? { ...rec, title: edits.title, segments: edits.segments };
}

export interface ShareLink {
  code: string;
  token: string;
  url: string;
}

export async function createShare(req: NetworkRequester, id: string): Promise<ShareLink> {
  const res = await req.post(servicePath`/api/v1/recordings/${id}/share`);
  const d = unwrap(res.data) as Partial<ShareLink> | null;
  if (!d || typeof d.code !== 'string' || !d.code) throw new Error('The service answered without a share link');
  return { code: d.code, token: typeof d.token === 'string' ? d.token : '', url: typeof d.url === 'string' ? d.url : '' };
}

export type ShareRef = { code: string } | { token: string };

export function sharedKey(ref: ShareRef): string {
  return 'code' in ref ? keyOf('GET', servicePath`/api/v1/share/${ref.code}`) : keyOf('GET', '/api/v1/shared/recording', { token: ref.token });
}

/** A shared recording, read without signing in. */
export async function getSharedRecording(req: NetworkRequester, ref: ShareRef): Promise<Recording> {
  if ('code' in ref) {
    const path = servicePath`/api/v1/share/${ref.code}`;
    return recordingOrFail((await req.get(path, { auth: false })).data, 'GET', path);
  }
  const path = '/api/v1/shared/recording';
  return recordingOrFail((await req.get(path, { auth: false, query: { token: ref.token } })).data, 'GET', path);
}

/** A presigned address of the recording's audio; it carries its own authorisation. */
export async function audioDownloadAddress(req: NetworkRequester, rec: Pick<Recording, 'id' | 'cloudUrl'>): Promise<string> {
  const body: Record<string, string> = { operation: 'download' };
  if (rec.cloudUrl) body.fileName = rec.cloudUrl;
  const res = await req.post(servicePath`/api/v1/storage/${rec.id}`, { body });
  const d = res.data as { signedUrl?: unknown; data?: { signedUrl?: unknown } } | null;
  const url = d?.signedUrl ?? d?.data?.signedUrl;
  if (typeof url !== 'string' || !url) throw new Error('The service answered without an audio address');
  return url;
}

/** Withdraws the recording's share link; the old code and token read nothing afterwards. */
export async function deleteShare(req: NetworkRequester, id: string): Promise<void> {
  await req.delete(servicePath`/api/v1/recordings/${id}/share`);
}

/** Moves the recording to the trash, from where the storage settings restore it. */
export async function moveToTrash(req: NetworkRequester, id: string): Promise<void> {
  await req.delete(servicePath`/api/v1/recordings/${id}`);
}
