// The settings pages' calls: each user sees and changes only their own data (another user's ids
// answer 404), team actions follow the caller's role (403), bad input answers 400.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startStandin } from '../src/server.ts';
import type { Store } from '../src/store.ts';

const KEY = 'test-key';
let base = '';
let store: Store;
const lines: string[] = [];
let close: () => void;

before(async () => {
  const s = await startStandin({ port: 0, apiKey: KEY, projectId: 'p', log: (l) => lines.push(l) });
  base = s.url;
  store = s.store;
  close = () => s.server.close();
});
after(() => close());

type Caller = (method: string, path: string, body?: unknown) => Promise<{ status: number; data: any }>;

async function raw(method: string, path: string, body: unknown, headers: Record<string, string>) {
  const res = await fetch(`${base}${path}`, { method, headers: { 'Content-Type': 'application/json', ...headers }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, data: text ? JSON.parse(text) : null };
}

/** Signs a new user in with an e-mail code; answers a caller carrying their ID token. */
async function user(email: string): Promise<Caller & { uid: string }> {
  const mark = lines.length;
  await raw('POST', '/api/v1/auth/email/send-otp', { email }, {});
  const line = lines.slice(mark).find((l) => l.startsWith(`[standin] e-mail code for ${email}: `))!;
  const v = await raw('POST', '/api/v1/auth/email/verify-otp', { email, otp: line.slice(-6) }, {});
  const s = await raw('POST', `/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=${KEY}`, { token: v.data.data.token }, {});
  const token = s.data.idToken as string;
  const caller = ((method: string, path: string, body?: unknown) => raw(method, path, body, { Authorization: `Bearer ${token}` })) as Caller & { uid: string };
  caller.uid = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).user_id;
  return caller;
}

describe('per-user lists', () => {
  // what, the list's path (an entry is its path and id), the body of a new entry
  const lists: [string, string, unknown][] = [
    ['word dictionary', '/api/v1/word-dictionary', { word: 'Kubernetes' }],
    ['speakers', '/api/v1/speakers', { name: 'Ann Lee' }],
    ['API keys', '/api/v1/api-keys', { name: 'CI' }],
    ['webhooks', '/api/v1/webhooks', { url: 'https://hooks.example.com/velkin' }],
  ];
  for (const [what, path, body] of lists) {
    it(`${what}: add, list, remove; another user neither sees nor removes the entry`, async () => {
      const ann = await user(`ann-${path.length}-${what.length}@example.com`);
      const bob = await user(`bob-${path.length}-${what.length}@example.com`);
      const added = await ann('POST', path, body);
      assert.equal(added.status, 201);
      const id = added.data.data.id as string;
      assert.deepEqual((await ann('GET', path)).data.data.map((e: { id: string }) => e.id), [id]);
      assert.deepEqual((await bob('GET', path)).data.data, []);
      assert.equal((await bob('DELETE', `${path}/${encodeURIComponent(id)}`)).status, 404);
      assert.equal((await ann('DELETE', `${path}/${encodeURIComponent(id)}`)).status, 200);
      assert.equal((await ann('DELETE', `${path}/${encodeURIComponent(id)}`)).status, 404);
      assert.deepEqual((await ann('GET', path)).data.data, []);
      assert.equal((await raw('GET', path, undefined, {})).status, 401);
    });
  }

  it('refuses bad entries with 400 and duplicates with 409', async () => {
    const u = await user('carl@example.com');
    const cases: [string, string, unknown, number, RegExp][] = [
      ['POST', '/api/v1/word-dictionary', { word: '   ' }, 400, /word is required/],
      ['POST', '/api/v1/word-dictionary', { word: 'x'.repeat(101) }, 400, /at most 100/],
      ['POST', '/api/v1/word-dictionary', { word: 'two\nlines' }, 400, /one line/],
      ['POST', '/api/v1/speakers', { name: 42 }, 400, /name is required/],
      ['POST', '/api/v1/api-keys', {}, 400, /name is required/],
      ['POST', '/api/v1/webhooks', { url: 'http://hooks.example.com/x' }, 400, /https/],
      ['POST', '/api/v1/webhooks', { url: 'ftp://localhost/x' }, 400, /https/],
      ['POST', '/api/v1/webhooks', { url: 'not an address' }, 400, /not a valid address/],
      ['POST', '/api/v1/webhooks', { url: 'https://h.example.com', events: ['nope'] }, 400, /events/],
      ['PATCH', '/api/v1/users/current/preferences', { summaryTemplateId: 'nope' }, 400, /Unknown summary template/],
      ['PATCH', '/api/v1/users/current/preferences', { transcriptionLanguage: 'xx' }, 400, /Unsupported transcription language/],
      ['PATCH', '/api/v1/users/current/preferences', { theme: 'dark' }, 400, /Unknown preference: theme/],
      ['PATCH', '/api/v1/speakers/spk_missing', { name: 'X' }, 404, /Speaker not found/],
      ['POST', '/api/v1/trash/r-missing/restore', undefined, 404, /not found in the trash/],
    ];
    for (const [method, path, body, status, error] of cases) {
      const res = await u(method, path, body);
      assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(body)}`);
      assert.match(res.data.error, error);
    }
    assert.equal((await u('POST', '/api/v1/word-dictionary', { word: 'Velkin' })).status, 201);
    assert.equal((await u('POST', '/api/v1/word-dictionary', { word: ' velkin ' })).status, 409);
  });

  it('webhooks take https anywhere and http on this computer only', async () => {
    const u = await user('dora@example.com');
    for (const url of ['http://localhost:3000/hook', 'http://127.0.0.1/hook', 'http://[::1]:8080/h', 'https://hooks.example.com/h'])
      assert.equal((await u('POST', '/api/v1/webhooks', { url })).status, 201, url);
    for (const url of ['http://192.168.1.5/hook', 'http://localhost.example.com/h', 'javascript:alert(1)'])
      assert.equal((await u('POST', '/api/v1/webhooks', { url })).status, 400, url);
  });

  it('an API key secret is answered once, at creation, and never stored in clear', async () => {
    const u = await user('erin@example.com');
    const created = (await u('POST', '/api/v1/api-keys', { name: 'Zapier' })).data.data;
    assert.match(created.secret, /^vk_/);
    assert.equal(created.prefix, created.secret.slice(0, 10));
    const listed = (await u('GET', '/api/v1/api-keys')).data.data;
    assert.deepEqual(Object.keys(listed[0]).sort(), ['createdAt', 'id', 'lastUsedAt', 'name', 'prefix']);
    assert.ok(!JSON.stringify([...store.userSettings.values()]).includes(created.secret));
  });

  it('speakers are renamed; preferences change field by field and stay per user', async () => {
    const u = await user('finn@example.com');
    const other = await user('gail@example.com');
    const a = (await u('POST', '/api/v1/speakers', { name: 'Speaker 1' })).data.data;
    await u('POST', '/api/v1/speakers', { name: 'Speaker 2' });
    assert.equal((await u('PATCH', `/api/v1/speakers/${a.id}`, { name: 'speaker 2' })).status, 409);
    assert.equal((await u('PATCH', `/api/v1/speakers/${a.id}`, { name: 'Ann' })).data.data.name, 'Ann');
    assert.equal((await other('PATCH', `/api/v1/speakers/${a.id}`, { name: 'Mine' })).status, 404);
    const changed = await u('PATCH', '/api/v1/users/current/preferences', { summaryModelId: 'pro', summaryLanguage: 'de' });
    assert.deepEqual(changed.data.data, { summaryTemplateId: 'general', summaryModelId: 'pro', transcriptionLanguage: 'auto', summaryLanguage: 'de' });
    assert.equal((await other('GET', '/api/v1/users/current/preferences')).data.data.summaryModelId, 'standard');
  });
});

describe('trash', () => {
  it('a deleted recording is listed, restored, deleted again and emptied for good; only its owner reaches it', async () => {
    const u = await user('hana@example.com');
    const other = await user('ivan@example.com');
    for (const id of ['t1', 't10']) assert.equal((await u('POST', '/api/v1/recordings', { recording_id: id, title: `Rec ${id}` })).status, 201);
    store.objects.set(`${u.uid}/recordings/t10.ogg`, { bytes: Buffer.from('x'), contentType: 'audio/ogg' });
    assert.equal((await other('DELETE', '/api/v1/recordings/t1')).status, 404);
    assert.equal((await u('DELETE', '/api/v1/recordings/t1')).status, 200);
    assert.equal((await u('DELETE', '/api/v1/recordings/t1')).status, 404);
    assert.deepEqual((await u('GET', '/api/v1/trash')).data.data.map((r: { id: string }) => r.id), ['t1']);
    assert.deepEqual((await other('GET', '/api/v1/trash')).data.data, []);
    assert.equal((await other('POST', '/api/v1/trash/t1/restore')).status, 404);
    assert.equal((await u('POST', '/api/v1/trash/t1/restore')).status, 200);
    assert.deepEqual((await u('GET', '/api/v1/trash')).data.data, []);
    await u('DELETE', '/api/v1/recordings/t1');
    assert.deepEqual((await other('DELETE', '/api/v1/trash')).data.data, { deleted: 0 });
    assert.deepEqual((await u('DELETE', '/api/v1/trash')).data.data, { deleted: 1 });
    assert.equal((await u('GET', '/api/v1/recordings/t1')).status, 404);
    assert.equal((await u('GET', '/api/v1/recordings/t10')).status, 200, 'a recording outside the trash stays');
    assert.ok(store.objects.has(`${u.uid}/recordings/t10.ogg`), 'and so does its file');
  });
});

describe('team', () => {
  it('inviting starts a team; owners manage invitations, members only see the members', async () => {
    const owner = await user('olga@example.com');
    const member = await user('milo@example.com');
    const outsider = await user('otto@example.com');
    assert.equal((await owner('GET', '/api/v1/organization/members')).status, 404);
    assert.equal((await owner('POST', '/api/v1/organization/invites', { email: 'not-an-address' })).status, 400);

    const invite = await owner('POST', '/api/v1/organization/invites', { email: 'Milo@Example.com' });
    assert.equal(invite.status, 201);
    assert.equal(invite.data.data.email, 'milo@example.com');
    assert.equal((await owner('POST', '/api/v1/organization/invites', { email: 'milo@example.com' })).status, 409);
    assert.equal((await owner('GET', '/api/v1/organization/current')).data.data.role, 'owner');
    assert.deepEqual((await owner('GET', '/api/v1/organization/invites')).data.data.map((i: { token: string }) => i.token), [invite.data.data.token]);

    // Another organisation's owner neither sees nor revokes it.
    await outsider('POST', '/api/v1/organization/invites', { email: 'someone@example.com' });
    assert.deepEqual((await outsider('GET', '/api/v1/organization/invites')).data.data.map((i: { email: string }) => i.email), ['someone@example.com']);
    assert.equal((await outsider('DELETE', `/api/v1/organization/invites/${invite.data.data.id}`)).status, 404);

    assert.equal((await member('POST', '/api/v1/organization/invites/accept', { token: invite.data.data.token })).status, 200);
    const members = (await member('GET', '/api/v1/organization/members')).data.data;
    assert.deepEqual(members.map((m: { email: string; role: string }) => [m.email, m.role]).sort(), [['milo@example.com', 'member'], ['olga@example.com', 'owner']]);
    assert.equal((await outsider('GET', '/api/v1/organization/members')).data.data.length, 1);
    assert.equal((await member('GET', '/api/v1/organization/invites')).status, 403);
    assert.equal((await member('POST', '/api/v1/organization/invites', { email: 'nina@example.com' })).status, 403);

    const second = (await owner('POST', '/api/v1/organization/invites', { email: 'nina@example.com' })).data.data;
    assert.equal((await member('DELETE', `/api/v1/organization/invites/${second.id}`)).status, 403);
    assert.equal((await owner('DELETE', `/api/v1/organization/invites/${second.id}`)).status, 200);
    assert.deepEqual((await owner('GET', '/api/v1/organization/invites')).data.data, []);
    assert.equal((await member('POST', '/api/v1/organization/invites/accept', { token: second.token })).status, 404, 'a revoked invitation cannot be accepted');
  });
});
