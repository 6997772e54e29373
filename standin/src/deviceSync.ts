// Recorder-drive sync as the interface uses it: which device paths the service lacks, the
// user's registered recorder, and one sync session (initial → upload per file → complete) whose
// uploads go to presigned loopback addresses. Every user has one recorder registered, unless a
// test removes it with DELETE /standin/devices.
import { randomBytes, randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;

interface SyncSession {
  uid: string;
  deviceId: string;
  uploads: Map<string, string>; // recordingId -> s3Key
}

export interface DeviceSyncState {
  /** Device paths already synced, per user. */
  synced: Map<string, Set<string>>;
  /** Users without a registered recorder. */
  unregistered: Set<string>;
  sessions: Map<string, SyncSession>;
}

export const newDeviceSyncState = (): DeviceSyncState => ({ synced: new Map(), unregistered: new Set(), sessions: new Map() });

export function deviceIdOf(uid: string): string {
  return `VLK-${uid.slice(0, 8).toUpperCase()}`;
}

const textList = (v: unknown): string[] | null => (Array.isArray(v) && v.every((x) => typeof x === 'string') ? (v as string[]) : null);

export function deviceSyncRoutes(router: Router, store: Store, state: DeviceSyncState, authed: (h: AuthedHandler) => Handler): void {
  router.on('GET', '/api/v1/devices', authed((_r, u) =>
    json(200, { success: true, data: state.unregistered.has(u.uid) ? [] : [{ id: `device-${u.uid}`, model_string: deviceIdOf(u.uid), name: 'Velkin recorder' }] })));

  router.on('POST', '/api/v1/devices/files', authed((req, u) => {
    const paths = textList(req.body.devicePaths);
    if (!paths) return json(400, { error: 'devicePaths must be a list of texts' });
    const done = state.synced.get(u.uid) ?? new Set<string>();
    const needsSync = paths.filter((p) => !done.has(p));
    return json(200, { success: true, needsSync, data: { needsSync } });
  }));

  const session = (req: Request, u: User): SyncSession | Reply => {
    const s = state.sessions.get(String(req.body.token ?? ''));
    if (!s || s.uid !== u.uid || s.deviceId !== req.body.deviceId) return json(403, { error: 'Invalid sync session' });
    return s;
  };

  router.on('POST', '/api/v1/sync/initial', authed((req, u) => {
    if (state.unregistered.has(u.uid) || req.body.deviceId !== deviceIdOf(u.uid)) return json(404, { error: 'Device not registered' });
    if (typeof req.body.bindKey !== 'string' || !req.body.bindKey) return json(400, { error: 'bindKey is required' });
    const token = randomBytes(16).toString('hex');
    state.sessions.set(token, { uid: u.uid, deviceId: deviceIdOf(u.uid), uploads: new Map() });
    return json(200, { success: true, token, data: { token } });
  }));

  router.on('POST', '/api/v1/sync/upload', authed((req, u) => {
    const s = session(req, u);
    if ('status' in s) return s;
    const fileName = typeof req.body.fileName === 'string' ? req.body.fileName : '';
    if (!fileName || fileName.includes('/') || fileName.includes('..')) return json(400, { error: 'fileName must be a plain file name' });
    if (typeof req.body.fileSize !== 'number' || req.body.fileSize < 0) return json(400, { error: 'fileSize must be a number' });
    const recordingId = randomUUID();
    const s3Key = `${u.uid}/device/${recordingId}/${fileName}`;
    s.uploads.set(recordingId, s3Key);
    const uploadUrl = store.presign(req.origin, 'PUT', s3Key);
    return json(200, { success: true, uploadUrl, recordingId, s3Key, data: { uploadUrl, recordingId, s3Key } });
  }));

  router.on('POST', '/api/v1/sync/complete', authed((req, u) => {
    const s = session(req, u);
    if ('status' in s) return s;
    const uploaded = Array.isArray(req.body.uploadedFiles) ? (req.body.uploadedFiles as Record<string, unknown>[]) : null;
    if (!uploaded || !Array.isArray(req.body.failedFiles)) return json(400, { error: 'uploadedFiles and failedFiles must be lists' });
    const done = state.synced.get(u.uid) ?? new Set<string>();
    for (const f of uploaded) {
      const recordingId = String(f?.recordingId ?? '');
      const key = s.uploads.get(recordingId);
      if (!key || key !== f?.s3Key || typeof f?.devicePath !== 'string' || !store.objects.has(key)) continue;
      done.add(f.devicePath);
      store.recordings.set(recordingId, { id: recordingId, ownerUid: u.uid, title: key.split('/').pop() ?? recordingId, cloud_url: key, source: 'device' });
    }
    state.synced.set(u.uid, done);
    state.sessions.delete(String(req.body.token));
    return json(200, { success: true });
  }));

  router.on('DELETE', '/standin/devices', (req) => {
    const uid = req.query.get('uid') ?? '';
    if (!uid) return json(400, { error: 'uid is required' });
    state.unregistered.add(uid);
    return json(200, { success: true });
  });
}
