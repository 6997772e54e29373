// The settings pages' calls: the team (members and invitations), summary templates and models,
// languages and the user's preferences, the word dictionary, known speakers, the trash of deleted
// recordings, API keys and webhooks. Everything is per user, or per organisation for the team,
// and a caller only ever sees or changes its own: an id of someone else's answers 404 as an
// unknown one would. Bad input is 400, a team action the caller's role does not allow is 403.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User, UserSettings } from './store.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;

export const SUMMARY_TEMPLATES = [
  { id: 'general', name: 'General', description: 'A short overview, key points and next steps.' },
  { id: 'meeting', name: 'Meeting notes', description: 'Agenda, decisions, owners and action items.' },
  { id: 'interview', name: 'Interview', description: 'Questions, answers and notable quotes.' },
  { id: 'lecture', name: 'Lecture', description: 'Topics, definitions and a study outline.' },
  { id: 'sales-call', name: 'Sales call', description: 'Needs, objections, pricing and follow-ups.' },
  { id: 'one-on-one', name: '1:1', description: 'Updates, feedback, blockers and goals.' },
];

export const SUMMARY_MODELS = [
  { id: 'standard', name: 'Standard', description: 'Fast summaries for everyday conversations.' },
  { id: 'thinking', name: 'Thinking', description: 'Takes longer and reasons through long conversations.' },
  { id: 'pro', name: 'Pro', description: 'The most thorough summaries.' },
];

export const LANGUAGES = [
  ['en', 'English'], ['de', 'German'], ['fr', 'French'], ['es', 'Spanish'], ['it', 'Italian'],
  ['pt', 'Portuguese'], ['nl', 'Dutch'], ['pl', 'Polish'], ['sv', 'Swedish'], ['tr', 'Turkish'],
  ['uk', 'Ukrainian'], ['ru', 'Russian'], ['hi', 'Hindi'], ['ja', 'Japanese'], ['ko', 'Korean'], ['zh', 'Chinese'],
].map(([code, name]) => ({ code, name }));

/** "auto": the language is detected (transcription) or follows the conversation (summary). */
const LANGUAGE_CODES = new Set(['auto', ...LANGUAGES.map((l) => l.code)]);

export const WEBHOOK_EVENTS = ['recording.completed', 'transcription.completed', 'summary.completed'];

const EMAIL = /^[^@\s]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;

const ok = (data: unknown, status = 200) => json(status, { success: true, data });
const bad = (error: string) => json(400, { error });
const notFound = (error: string) => json(404, { error });

/** A trimmed text field of 1..max characters on one line, or the error text for it. */
function textField(body: Record<string, unknown>, name: string, label: string, max: number): string | { error: string } {
  const v = body[name];
  if (typeof v !== 'string' || !v.trim()) return { error: `${label} is required` };
  const t = v.trim();
  if (t.length > max) return { error: `${label} must be at most ${max} characters` };
  if (/[\r\n\t]/.test(t)) return { error: `${label} must be on one line` };
  return t;
}

/** https addresses, or http to this computer (for trying a receiver out locally). */
export function webhookUrlError(raw: unknown): string | null {
  if (typeof raw !== 'string' || !raw.trim()) return 'url is required';
  if (raw.length > 2048) return 'url must be at most 2048 characters';
  let u: URL;
  try {
    u = new URL(raw.trim());
  } catch {
    return 'url is not a valid address';
  }
  if (u.protocol === 'https:') return u.hostname ? null : 'url needs a host';
  if (u.protocol === 'http:' && isLoopback(u.hostname)) return null;
  return 'url must use https (http only for localhost)';
}

function isLoopback(host: string): boolean {
  const h = host.toLowerCase();
  return h === 'localhost' || h.endsWith('.localhost') || h === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

const nowIso = (store: Store) => new Date(store.now()).toISOString();
const newId = (prefix: string) => `${prefix}_${randomBytes(8).toString('hex')}`;

function settingsOf(store: Store, uid: string): UserSettings {
  let s = store.userSettings.get(uid);
  if (!s) {
    s = {
      words: [],
      speakers: [],
      preferences: { summaryTemplateId: 'general', summaryModelId: 'standard', transcriptionLanguage: 'auto', summaryLanguage: 'auto' },
      apiKeys: [],
      webhooks: [],
    };
    store.userSettings.set(uid, s);
  }
  return s;
}

export function settingsRoutes(router: Router, store: Store, authed: (h: AuthedHandler) => Handler): void {
  teamRoutes(router, store, authed);

  // summary templates and models, languages, preferences
  router.on('GET', '/api/v1/summary/templates', authed(() => ok(SUMMARY_TEMPLATES)));
  router.on('GET', '/api/v1/summary/models', authed(() => ok(SUMMARY_MODELS)));
  router.on('GET', '/api/v1/languages', authed(() => ok(LANGUAGES)));
  router.on('GET', '/api/v1/users/current/preferences', authed((_r, u) => ok(settingsOf(store, u.uid).preferences)));
  router.on('PATCH', '/api/v1/users/current/preferences', authed((req, u) => {
    const checks: [keyof UserSettings['preferences'], (v: string) => boolean, string][] = [
      ['summaryTemplateId', (v) => SUMMARY_TEMPLATES.some((t) => t.id === v), 'Unknown summary template'],
      ['summaryModelId', (v) => SUMMARY_MODELS.some((m) => m.id === v), 'Unknown summary model'],
      ['transcriptionLanguage', (v) => LANGUAGE_CODES.has(v), 'Unsupported transcription language'],
      ['summaryLanguage', (v) => LANGUAGE_CODES.has(v), 'Unsupported summary language'],
    ];
    const known = new Set(checks.map((c) => c[0] as string));
    const unknownField = Object.keys(req.body).find((k) => !known.has(k));
    if (unknownField) return bad(`Unknown preference: ${unknownField}`);
    if (Object.keys(req.body).length === 0) return bad('Nothing to change');
    for (const [field, valid, error] of checks) {
      const v = req.body[field];
      if (v !== undefined && (typeof v !== 'string' || !valid(v))) return bad(error);
    }
    const prefs = settingsOf(store, u.uid).preferences;
    for (const [field] of checks) if (typeof req.body[field] === 'string') prefs[field] = req.body[field] as string;
    return ok(prefs);
  }));

  // word dictionary
  router.on('GET', '/api/v1/word-dictionary', authed((_r, u) => ok(settingsOf(store, u.uid).words)));
  router.on('POST', '/api/v1/word-dictionary', authed((req, u) => {
    const word = textField(req.body, 'word', 'word', 100);
    if (typeof word !== 'string') return bad(word.error);
    const words = settingsOf(store, u.uid).words;
    if (words.some((w) => w.word.toLowerCase() === word.toLowerCase())) return json(409, { error: 'This word is already in your dictionary' });
    const entry = { id: newId('word'), word, createdAt: nowIso(store) };
    words.push(entry);
    return ok(entry, 201);
  }));
  router.on('DELETE', '/api/v1/word-dictionary/:id', authed((req, u) => {
    const s = settingsOf(store, u.uid);
    const i = s.words.findIndex((w) => w.id === req.params.id);
    if (i < 0) return notFound('Word not found');
    s.words.splice(i, 1);
    return ok(null);
  }));

  // known speakers
  router.on('GET', '/api/v1/speakers', authed((_r, u) => ok(settingsOf(store, u.uid).speakers)));
  const speakerName = (req: Request, speakers: UserSettings['speakers'], except: string | null) => {
    const name = textField(req.body, 'name', 'name', 80);
    if (typeof name !== 'string') return bad(name.error);
    if (speakers.some((s) => s.id !== except && s.name.toLowerCase() === name.toLowerCase())) return json(409, { error: 'A speaker with this name already exists' });
    return name;
  };
  router.on('POST', '/api/v1/speakers', authed((req, u) => {
    const speakers = settingsOf(store, u.uid).speakers;
    const name = speakerName(req, speakers, null);
    if (typeof name !== 'string') return name;
    const entry = { id: newId('spk'), name, createdAt: nowIso(store) };
    speakers.push(entry);
    return ok(entry, 201);
  }));
  router.on('PATCH', '/api/v1/speakers/:id', authed((req, u) => {
    const speakers = settingsOf(store, u.uid).speakers;
    const speaker = speakers.find((s) => s.id === req.params.id);
    if (!speaker) return notFound('Speaker not found');
    const name = speakerName(req, speakers, speaker.id);
    if (typeof name !== 'string') return name;
    speaker.name = name;
    return ok(speaker);
  }));
  router.on('DELETE', '/api/v1/speakers/:id', authed((req, u) => {
    const speakers = settingsOf(store, u.uid).speakers;
    const i = speakers.findIndex((s) => s.id === req.params.id);
    if (i < 0) return notFound('Speaker not found');
    speakers.splice(i, 1);
    return ok(null);
  }));

  trashRoutes(router, store, authed);

  // API keys: the secret is answered once, at creation; only its hash is kept
  const publicKey = ({ secretHash: _hash, ...rest }: UserSettings['apiKeys'][number]) => rest;
  router.on('GET', '/api/v1/api-keys', authed((_r, u) => ok(settingsOf(store, u.uid).apiKeys.map(publicKey))));
  router.on('POST', '/api/v1/api-keys', authed((req, u) => {
    const name = textField(req.body, 'name', 'name', 64);
    if (typeof name !== 'string') return bad(name.error);
    const secret = `vk_${randomBytes(24).toString('base64url')}`;
    const key = { id: newId('key'), name, prefix: secret.slice(0, 10), secretHash: createHash('sha256').update(secret).digest('hex'), createdAt: nowIso(store), lastUsedAt: null };
    settingsOf(store, u.uid).apiKeys.push(key);
    return ok({ ...publicKey(key), secret }, 201);
  }));
  router.on('DELETE', '/api/v1/api-keys/:id', authed((req, u) => {
    const keys = settingsOf(store, u.uid).apiKeys;
    const i = keys.findIndex((k) => k.id === req.params.id);
    if (i < 0) return notFound('API key not found');
    keys.splice(i, 1);
    return ok(null);
  }));

  // webhooks
  router.on('GET', '/api/v1/webhooks', authed((_r, u) => ok(settingsOf(store, u.uid).webhooks)));
  router.on('POST', '/api/v1/webhooks', authed((req, u) => {
    const urlError = webhookUrlError(req.body.url);
    if (urlError) return bad(urlError);
    const events = req.body.events ?? WEBHOOK_EVENTS;
    if (!Array.isArray(events) || events.length === 0 || events.some((e) => typeof e !== 'string' || !WEBHOOK_EVENTS.includes(e)))
      return bad(`events must be a non-empty list of: ${WEBHOOK_EVENTS.join(', ')}`);
    const hook = { id: newId('wh'), url: String(req.body.url).trim(), events: [...new Set(events as string[])], createdAt: nowIso(store) };
    settingsOf(store, u.uid).webhooks.push(hook);
    return ok(hook, 201);
  }));
  router.on('DELETE', '/api/v1/webhooks/:id', authed((req, u) => {
    const hooks = settingsOf(store, u.uid).webhooks;
    const i = hooks.findIndex((h) => h.id === req.params.id);
    if (i < 0) return notFound('Webhook not found');
    hooks.splice(i, 1);
    return ok(null);
  }));
}

/** Members and invitations of the caller's organisation; owners and admins manage invitations. */
function teamRoutes(router: Router, store: Store, authed: (h: AuthedHandler) => Handler): void {
  const NO_ORG = 'You are not a member of an organization';
  const mayManage = (uid: string) => {
    const role = store.roleOf(uid);
    return role === 'owner' || role === 'admin';
  };

  router.on('GET', '/api/v1/organization/members', authed((_r, u) => {
    const org = store.memberships.get(u.uid);
    if (!org) return notFound(NO_ORG);
    const members = [...store.memberships].filter(([, o]) => o === org).map(([uid]) => {
      const m = store.users.get(uid);
      return { uid, email: m?.email ?? '', name: m?.displayName ?? null, role: store.roleOf(uid) };
    });
    return ok(members);
  }));

  router.on('GET', '/api/v1/organization/invites', authed((_r, u) => {
    const org = store.memberships.get(u.uid);
    if (!org) return notFound(NO_ORG);
    if (!mayManage(u.uid)) return json(403, { error: 'Only team owners and admins can see invitations' });
    const list = [...store.invites]
      .filter(([, i]) => i.organizationId === org)
      .map(([token, i]) => ({ id: i.id ?? token, email: i.email, token, createdAt: i.createdAt ? new Date(i.createdAt).toISOString() : null, invitedBy: i.invitedBy ?? null }));
    return ok(list);
  }));

  // Inviting without an organisation starts one, with the caller as its owner.
  router.on('POST', '/api/v1/organization/invites', authed((req, u) => {
    const email = typeof req.body.email === 'string' ? req.body.email.trim().toLowerCase() : '';
    if (!EMAIL.test(email)) return bad('A valid e-mail address is required');
    let org = store.memberships.get(u.uid);
    if (org && !mayManage(u.uid)) return json(403, { error: 'Only team owners and admins can invite people' });
    if (!org) {
      org = `org_${randomUUID()}`;
      store.organizations.set(org, { id: org, name: `${u.displayName ?? u.email}'s team`, createdAt: store.now() });
      store.join(u.uid, org, 'owner');
    }
    const orgId = org;
    if ([...store.memberships].some(([uid, o]) => o === orgId && store.users.get(uid)?.email === email)) return json(409, { error: 'This person is already a member' });
    if ([...store.invites.values()].some((i) => i.organizationId === orgId && i.email === email)) return json(409, { error: 'This address already has a pending invitation' });
    const token = `inv_${randomBytes(12).toString('hex')}`;
    const invite = { organizationId: orgId, email, id: newId('invite'), createdAt: store.now(), invitedBy: u.email };
    store.invites.set(token, invite);
    return ok({ id: invite.id, token, email, createdAt: new Date(invite.createdAt).toISOString(), invitedBy: u.email }, 201);
  }));

  router.on('DELETE', '/api/v1/organization/invites/:id', authed((req, u) => {
    const org = store.memberships.get(u.uid);
    const hit = [...store.invites].find(([token, i]) => i.organizationId === org && (i.id ?? token) === req.params.id);
    if (!org || !hit) return notFound('Invitation not found');
    if (!mayManage(u.uid)) return json(403, { error: 'Only team owners and admins can revoke invitations' });
    store.invites.delete(hit[0]);
    return ok(null);
  }));
}

/** Deleting a recording moves it to the trash; from there it is restored or deleted for good. */
function trashRoutes(router: Router, store: Store, authed: (h: AuthedHandler) => Handler): void {
  const own = (id: string, uid: string) => {
    const rec = store.recordings.get(id);
    return rec && rec.ownerUid === uid ? rec : null;
  };
  const trashed = (uid: string) => [...store.recordings.values()].filter((r) => r.ownerUid === uid && typeof r.deletedAt === 'string');

  router.on('DELETE', '/api/v1/recordings/:id', authed((req, u) => {
    const rec = own(req.params.id, u.uid);
    if (!rec || rec.deletedAt) return notFound('Recording not found');
    rec.deletedAt = nowIso(store);
    return ok(null);
  }));
  router.on('GET', '/api/v1/trash', authed((_r, u) =>
    ok(trashed(u.uid).map((r) => ({ id: r.id, title: r.title ?? null, duration: r.duration ?? null, size: r.size ?? null, createdAt: r.createdAt ?? null, deletedAt: r.deletedAt })))));
  router.on('POST', '/api/v1/trash/:id/restore', authed((req, u) => {
    const rec = own(req.params.id, u.uid);
    if (!rec || !rec.deletedAt) return notFound('Recording not found in the trash');
    delete rec.deletedAt;
    return ok({ id: rec.id });
  }));
  router.on('DELETE', '/api/v1/trash', authed((_r, u) => {
    const gone = trashed(u.uid);
    for (const rec of gone) {
      store.recordings.delete(rec.id);
      const base = `${u.uid}/recordings/${rec.id}`;
      for (const key of [...store.objects.keys()]) if (key === base || key.startsWith(`${base}.`)) store.objects.delete(key);
    }
    return ok({ deleted: gone.length });
  }));
}
