// The service's HTTP API as the interface calls it (everything but sign-in): authenticated with
// the ID tokens issued by the emulator endpoints; storage through presigned loopback addresses.
import { randomBytes, randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';
import { deviceSyncRoutes, newDeviceSyncState } from './deviceSync.ts';
import { newSharesState, recordingsRoutes } from './recordingsApi.ts';
import { settingsRoutes } from './settingsApi.ts';
import { chatRoutes } from './chatApi.ts';
import { taskServiceAccountFields, tasksRoutes } from './tasksApi.ts';
import { calendarRoutes } from './calendarApi.ts';
import { CODE_TTL_S, RESEND_AFTER_S } from './store.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;

const INTEGRATIONS = ['todoist', 'ticktick', 'notion', 'linear', 'asana', 'clickup', 'google-tasks', 'google-drive', 'onedrive', 'littlebird'];

/** `pagesUrl`: where the stand-in's browser pages are published (null: its own origin). */
export function apiRoutes(router: Router, store: Store, pagesUrl: string | null = null): void {
  const authed =
    (h: AuthedHandler): Handler =>
    (req) => {
      const header = String(req.headers.authorization ?? '');
      const token = header.startsWith('Bearer ') ? header.slice(7) : '';
      const user = token ? store.userOfIdToken(token) : null;
      if (!user) return json(401, { error: 'Unauthorized' });
      return h(req, user);
    };

  router.on('GET', '/api/v1/configs', () => json(200, { success: true, data: SERVICE_CONFIG }));
  router.on('GET', '/api/v1/users/current/analytics-traits', authed((_r, u) => json(200, { success: true, data: { email: u.email } })));

  // organisations and invitations
  router.on('GET', '/api/v1/organization/current', authed((_r, u) => {
    const org = store.memberships.get(u.uid);
    return org ? json(200, { success: true, data: { id: org, name: store.organizations.get(org)?.name ?? 'Stand-in team', role: store.roleOf(u.uid) } }) : json(404, { error: 'No organization' });
  }));
  settingsRoutes(router, store, authed);
  router.on('POST', '/api/v1/organization/invites/accept', authed((req, u) => {
    const token = String(req.body.token ?? '');
    const invite = store.invites.get(token);
    if (!invite) return json(404, { error: 'Invitation not found' });
    store.invites.delete(token);
    store.memberships.set(u.uid, invite.organizationId);
    return json(200, { success: true });
  }));

  // account connections
  const connectionBases: [string, (p: Record<string, string>) => string][] = [
    ['/api/v2/calendar/google', () => 'google-calendar'],
    ['/api/v2/calendar/outlook', () => 'outlook-calendar'],
    ['/api/v2/integrations/:provider', (p) => p.provider],
  ];
  for (const [base, providerOf] of connectionBases) {
    router.on('GET', `${base}/oauth-state`, authed((req, u) => {
      const provider = providerOf(req.params);
      if (base.endsWith(':provider') && !INTEGRATIONS.includes(provider)) return json(404, { error: 'Unknown integration' });
      const state = randomBytes(16).toString('hex');
      const redirectUri = `${req.origin}/oauth/provider-callback`;
      store.oauthStates.set(state, { uid: u.uid, provider, redirectUri });
      return json(200, {
        state,
        client_id: `standin-${provider}`,
        redirect_uri: redirectUri,
        scope: 'read write',
        authorization_url: `${pagesUrl ?? req.origin}/oauth/authorize?${new URLSearchParams({ provider, state })}`,
      });
    }));
    router.on('GET', `${base}/status`, authed((req, u) => {
      const provider = providerOf(req.params);
      if (base.endsWith(':provider') && !INTEGRATIONS.includes(provider)) return json(404, { error: 'Unknown integration' });
      const connected = store.connections.get(u.uid)?.has(provider) ?? false;
      const account = { id: `${provider}-account`, email: u.email, ...taskServiceAccountFields(provider) };
      return json(200, { success: true, data: { connected, accounts: connected ? [account] : [] } });
    }));
    router.on('POST', `${base}/exchange-code`, authed((req, u) => {
      const state = String(req.body.state ?? '');
      const entry = store.oauthStates.get(state);
      if (!req.body.code) return json(400, { error: 'Missing authorization code' });
      if (!entry || entry.uid !== u.uid || entry.provider !== providerOf(req.params)) return json(400, { error: 'Invalid OAuth state' });
      store.oauthStates.delete(state);
      const set = store.connections.get(u.uid) ?? new Set<string>();
      set.add(entry.provider);
      store.connections.set(u.uid, set);
      return json(200, { success: true });
    }));
  }
  router.on('GET', '/oauth/authorize', (req) => {
    const link = `velkin://integration-callback?${new URLSearchParams({ code: `code_${randomBytes(6).toString('hex')}`, state: req.query.get('state') ?? '' })}`;
    return { status: 302, headers: { Location: link }, text: '' };
  });

  const shares = newSharesState();
  recordingsRoutes(router, store, authed, pagesUrl, shares);

  // storage: presigned loopback addresses, no bearer token
  router.on('POST', '/api/v1/storage/:recordingId', authed((req, u) => {
    const rec = store.recordings.get(req.params.recordingId);
    if (!rec || rec.ownerUid !== u.uid) return json(404, { error: 'Recording not found' });
    // The object key is <uid>/recordings/<recordingId>.<ext>; a caller names only its own objects.
    const fileName = typeof req.body.fileName === 'string' && req.body.fileName ? req.body.fileName : `${u.uid}/recordings/${rec.id}`;
    if (!fileName.startsWith(`${u.uid}/`) || fileName.includes('..')) return json(403, { error: 'Not your object' });
    const key = fileName;
    const contentType = typeof req.body.contentType === 'string' && req.body.contentType ? req.body.contentType : 'application/octet-stream';
    const op = req.body.operation;
    if (op === 'upload') {
      rec.cloud_url = key;
      return json(200, { success: true, signedUrl: store.presign(req.origin, 'PUT', key), contentType });
    }
    if (op === 'download') {
      if (!store.objects.has(key)) return json(404, { error: 'No file uploaded for this recording' });
      return json(200, { success: true, signedUrl: store.presign(req.origin, 'GET', key), size: store.objects.get(key)!.bytes.length });
    }
    return json(400, { error: 'operation must be upload or download' });
  }));
  router.on('PUT', '/storage/:key', (req) => {
    const key = req.params.key;
    if (req.query.get('method') !== 'PUT' || !store.checkPresigned('PUT', key, req.query.get('expires'), req.query.get('sig'))) return { status: 403, text: 'Signature does not match' };
    store.objects.set(key, { bytes: req.raw, contentType: String(req.headers['content-type'] ?? 'application/octet-stream') });
    return { status: 200, text: '' };
  });
  router.on('GET', '/storage/:key', (req) => {
    const key = req.params.key;
    if (req.query.get('method') !== 'GET' || !store.checkPresigned('GET', key, req.query.get('expires'), req.query.get('sig'))) return { status: 403, text: 'Signature does not match' };
    const obj = store.objects.get(key);
    if (!obj) return { status: 404, text: 'Not found' };
    return { status: 200, bytes: obj.bytes, headers: { 'Content-Type': obj.contentType } };
  });

  // attachments of the recording draft
  router.on('POST', '/api/v1/files/upload-url', authed((req, u) => {
    const fileId = randomUUID();
    const key = `files/${fileId}`;
    store.files.set(fileId, { ownerUid: u.uid, committed: false, key });
    return json(200, { success: true, data: { file_id: fileId, upload_url: store.presign(req.origin, 'PUT', key) } });
  }));
  router.on('POST', '/api/v1/files/:id/commit', authed((req, u) => {
    const f = store.files.get(req.params.id);
    if (!f || f.ownerUid !== u.uid) return json(404, { error: 'File not found' });
    if (!store.objects.has(f.key)) return json(400, { error: 'File was not uploaded' });
    f.committed = true;
    return json(200, { success: true, data: { file_id: req.params.id } });
  }));
  router.on('DELETE', '/api/v1/files/:id', authed((req, u) => {
    const f = store.files.get(req.params.id);
    if (!f || f.ownerUid !== u.uid) return json(404, { error: 'File not found' });
    store.files.delete(req.params.id);
    store.objects.delete(f.key);
    return json(200, { success: true });
  }));

  deviceSyncRoutes(router, store, newDeviceSyncState(), authed);
  calendarRoutes(router, store, authed);
  tasksRoutes(router, store, authed);
  chatRoutes(router, store, authed, (recordingId, token) => shares.byToken.get(token)?.recordingId === recordingId);
}

/** What GET /api/v1/configs answers (no sign-in needed). */
const SERVICE_CONFIG = {
  auth: { providers: ['google', 'apple', 'email'], otpLength: 6, otpExpiresIn: CODE_TTL_S, otpResendAfter: RESEND_AFTER_S },
  chat: { models: ['thinking', 'pro'], defaultModel: 'thinking', maxAttachments: 10, deepResearch: true },
  tasks: { pageSize: 50, exportProviders: ['todoist', 'ticktick', 'clickup', 'linear', 'google-tasks'] },
};
