// Recordings as the interface reads and writes them: create, list (own and the team's shared
// ones), read, update, the recording draft, transcript submission, and share links with their
// two public reads (by code and by token). A recording is visible to its owner only; anyone
// else sees it through a share link, and nothing more of it than `sharedRecording` keeps.
import { randomBytes, randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';
import { pageParams } from './validate.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;
type Authed = (h: AuthedHandler) => Handler;
type RecordingRow = Record<string, unknown> & { id: string; ownerUid: string };

export const DEFAULT_PAGE = 20;
export const MAX_PAGE = 100;

/** Fields a client may not set with PUT: identity, ownership and the service's own bookkeeping. */
const PROTECTED = ['id', 'ownerUid', 'created_at', 'createdAt'];

/** What a share link shows: the recording's content, without storage keys or private links. */
const SHARED_FIELDS = [
  'id',
  'title',
  'description',
  'duration',
  'recording_at',
  'created_at',
  'status',
  'transcription_status',
  'gradient_data',
  'summary',
  'action_items',
  'mind_map',
  'transcript',
];

interface Share {
  recordingId: string;
  code: string;
  token: string;
}

export interface SharesState {
  byCode: Map<string, Share>;
  byToken: Map<string, Share>;
  byRecording: Map<string, Share>;
}

export const newSharesState = (): SharesState => ({ byCode: new Map(), byToken: new Map(), byRecording: new Map() });

function publicRecording(rec: RecordingRow) {
  const { ownerUid: _owner, ...rest } = rec;
  return rest;
}

export function sharedRecording(rec: RecordingRow): Record<string, unknown> {
  return Object.fromEntries(SHARED_FIELDS.filter((k) => rec[k] !== undefined).map((k) => [k, rec[k]]));
}

/** Milliseconds of the recording's own time (recorded, else created); unknown sorts last. */
function timeOf(rec: RecordingRow): number {
  for (const k of ['recording_at', 'created_at', 'createdAt']) {
    const t = Date.parse(String(rec[k] ?? ''));
    if (Number.isFinite(t)) return t;
  }
  return -Infinity;
}

/** Newest first; equal times keep a stable order by id. */
export function newestFirst(a: RecordingRow, b: RecordingRow): number {
  const d = timeOf(b) - timeOf(a);
  if (d !== 0 && !Number.isNaN(d)) return d > 0 ? 1 : -1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** limit and offset of a list call: whole numbers, limit 1..100 (default 20), offset >= 0. */
export const pageOf = (query: URLSearchParams) => pageParams(query, DEFAULT_PAGE, MAX_PAGE);

function listReply(rows: RecordingRow[], query: URLSearchParams, shape: (r: RecordingRow) => Record<string, unknown>): Reply {
  const page = pageOf(query);
  if (typeof page === 'string') return json(400, { error: page });
  const sorted = [...rows].sort(newestFirst);
  const data = sorted.slice(page.offset, page.offset + page.limit).map(shape);
  return json(200, { success: true, data, total: sorted.length, limit: page.limit, offset: page.offset });
}

export function recordingsRoutes(router: Router, store: Store, authed: Authed, pagesUrl: string | null, shares: SharesState = newSharesState()): void {
  // A recording in the trash (deletedAt set) is out of every list and read until restored.
  const live = (rec: RecordingRow | undefined): rec is RecordingRow => !!rec && typeof rec.deletedAt !== 'string';
  const own = (id: string, u: User): RecordingRow | null => {
    const rec = store.recordings.get(id);
    return live(rec) && rec.ownerUid === u.uid ? rec : null;
  };
  const shareAnswer = (req: Request, s: Share) =>
    json(200, { success: true, data: { code: s.code, token: s.token, url: `${pagesUrl ?? req.origin}/s/${encodeURIComponent(s.code)}` } });

  // the recording draft (registered before /:id so that its path is not taken for an id)
  router.on('GET', '/api/v1/recordings/draft-metadata', authed((_r, u) => json(200, { success: true, data: store.drafts.get(u.uid) ?? null })));
  router.on('PUT', '/api/v1/recordings/draft-metadata', authed((req, u) => {
    store.drafts.set(u.uid, req.body);
    return json(200, { success: true, data: req.body });
  }));

  router.on('GET', '/api/v1/recordings', authed((req, u) =>
    listReply([...store.recordings.values()].filter((r) => live(r) && r.ownerUid === u.uid), req.query, publicRecording)));

  router.on('POST', '/api/v1/recordings', authed((req, u) => {
    const given = req.body.recording_id ?? req.body.id;
    const id = typeof given === 'string' && given ? given : randomUUID();
    if (store.recordings.has(id)) return json(409, { error: 'Recording already exists' });
    const created = new Date(store.now()).toISOString();
    const rec: RecordingRow = { ...req.body, id, ownerUid: u.uid, status: 'pending', createdAt: created, created_at: created };
    store.recordings.set(id, rec);
    return json(201, { success: true, data: publicRecording(rec) });
  }));
  router.on('GET', '/api/v1/recordings/:id', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    return json(200, { success: true, data: publicRecording(rec) });
  }));
  router.on('PUT', '/api/v1/recordings/:id', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    if ('title' in req.body && (typeof req.body.title !== 'string' || !req.body.title.trim())) return json(400, { error: 'title must be a non-empty text' });
    const changes = Object.fromEntries(Object.entries(req.body).filter(([k]) => !PROTECTED.includes(k)));
    Object.assign(rec, changes);
    return json(200, { success: true, data: publicRecording(rec) });
  }));
  router.on('POST', '/api/v1/transcriptions/:id/submit-transcript', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    if (rec.transcript) return json(409, { error: 'Transcript already submitted' });
    rec.transcript = req.body;
    rec.status = 'completed';
    rec.transcription_status = 'completed';
    return json(200, { success: true, transcriptionId: `tr_${rec.id}` });
  }));

  // share links: one per recording, made on first request, withdrawn with DELETE
  router.on('POST', '/api/v1/recordings/:id/share', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    let s = shares.byRecording.get(rec.id);
    if (!s) {
      s = { recordingId: rec.id, code: randomBytes(8).toString('base64url'), token: randomBytes(24).toString('base64url') };
      shares.byRecording.set(rec.id, s);
      shares.byCode.set(s.code, s);
      shares.byToken.set(s.token, s);
    }
    return shareAnswer(req, s);
  }));
  router.on('GET', '/api/v1/recordings/:id/share', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    const s = shares.byRecording.get(rec.id);
    return s ? shareAnswer(req, s) : json(404, { error: 'Recording is not shared' });
  }));
  router.on('DELETE', '/api/v1/recordings/:id/share', authed((req, u) => {
    const rec = own(req.params.id, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    const s = shares.byRecording.get(rec.id);
    if (s) {
      shares.byRecording.delete(rec.id);
      shares.byCode.delete(s.code);
      shares.byToken.delete(s.token);
    }
    return json(200, { success: true });
  }));
  const sharedReply = (s: Share | undefined, missing: string): Reply => {
    const rec = s ? store.recordings.get(s.recordingId) : undefined;
    if (!s || !live(rec)) return json(404, { error: missing });
    return json(200, { success: true, data: sharedRecording(rec) });
  };
  router.on('GET', '/api/v1/share/:code', (req) => sharedReply(shares.byCode.get(req.params.code), 'No shared recording has this code'));
  router.on('GET', '/api/v1/shared/recording', (req) => {
    const token = req.query.get('token') ?? '';
    if (!token) return json(400, { error: 'token is required' });
    return sharedReply(shares.byToken.get(token), 'No shared recording has this token');
  });

  // the team: recordings that members of the caller's organisation have shared
  router.on('GET', '/api/v1/organization/recordings', authed((req, u) => {
    const org = store.memberships.get(u.uid);
    const rows = org
      ? [...shares.byRecording.values()]
          .map((s) => store.recordings.get(s.recordingId))
          .filter((r): r is RecordingRow => live(r) && store.memberships.get(r.ownerUid) === org)
      : [];
    return listReply(rows, req.query, (r) => ({
      ...sharedRecording(r),
      share_code: shares.byRecording.get(r.id)!.code,
      owner_email: store.users.get(r.ownerUid)?.email ?? null,
      is_mine: r.ownerUid === u.uid,
    }));
  }));

  // test set-up: a finished recording for the account of an e-mail address
  router.on('POST', '/standin/recordings', (req) => {
    const email = typeof req.body.email === 'string' ? req.body.email.trim().toLowerCase() : '';
    if (!email.includes('@')) return json(400, { error: 'email is required' });
    const owner = store.userByEmail(email);
    const { email: _e, ...fields } = req.body;
    const id = typeof fields.id === 'string' && fields.id ? fields.id : randomUUID();
    if (store.recordings.has(id)) return json(409, { error: 'Recording already exists' });
    const created = new Date(store.now()).toISOString();
    const rec: RecordingRow = { status: 'completed', transcription_status: 'completed', created_at: created, recording_at: created, ...fields, id, ownerUid: owner.uid };
    store.recordings.set(id, rec);
    return json(201, { success: true, data: { id, owner_uid: owner.uid } });
  });
}
