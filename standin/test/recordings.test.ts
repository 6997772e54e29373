import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startStandin } from '../src/server.ts';

const KEY = 'test-key';
let base = '';
const lines: string[] = [];
let close: () => void;

before(async () => {
  const s = await startStandin({ port: 0, apiKey: KEY, projectId: 'p', log: (l) => lines.push(l) });
  base = s.url;
  close = () => s.server.close();
});
after(() => close());

async function call(method: string, path: string, body?: unknown, token?: string) {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let data: any = text;
  try {
    data = JSON.parse(text);
  } catch {}
  return { status: res.status, data };
}

/** Signs `email` in through the e-mail code and answers its ID token. */
async function signIn(email: string): Promise<string> {
  await call('POST', '/api/v1/auth/email/send-otp', { email });
  const line = [...lines].reverse().find((l) => l.startsWith(`[standin] e-mail code for ${email}: `))!;
  const v = await call('POST', '/api/v1/auth/email/verify-otp', { email, otp: line.slice(-6) });
  const s = await call('POST', `/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=${KEY}`, { token: v.data.data.token });
  return s.data.idToken;
}

const seed = (email: string, fields: Record<string, unknown>) => call('POST', '/standin/recordings', { email, ...fields });

describe('recordings list', () => {
  it('lists only the caller\'s recordings, newest first by recording time, in pages', async () => {
    const owner = 'lister@example.com';
    const token = await signIn(owner);
    await seed(owner, { id: 'l-old', title: 'Old', recording_at: '2026-01-01T10:00:00.000Z' });
    await seed(owner, { id: 'l-new', title: 'New', recording_at: '2026-03-01T10:00:00.000Z' });
    await seed(owner, { id: 'l-mid', title: 'Mid', recording_at: '2026-02-01T10:00:00.000Z' });
    await seed('someone-else@example.com', { id: 'l-foreign', recording_at: '2026-04-01T10:00:00.000Z' });
    // Created through the API: its creation time (now) makes it the newest.
    assert.equal((await call('POST', '/api/v1/recordings', { recording_id: 'l-api', title: 'Uploaded' }, token)).status, 201);

    const all = await call('GET', '/api/v1/recordings', undefined, token);
    assert.deepEqual(all.data.data.map((r: any) => r.id), ['l-api', 'l-new', 'l-mid', 'l-old']);
    assert.equal(all.data.total, 4);
    assert.equal(all.data.data[0].ownerUid, undefined, 'owner id not exposed');

    const page = await call('GET', '/api/v1/recordings?limit=2&offset=1', undefined, token);
    assert.deepEqual(page.data.data.map((r: any) => r.id), ['l-new', 'l-mid']);
    assert.equal(page.data.total, 4);

    for (const q of ['limit=0', 'limit=101', 'limit=abc', 'offset=-1', 'offset=1.5']) {
      const bad = await call('GET', `/api/v1/recordings?${q}`, undefined, token);
      assert.equal(bad.status, 400, q);
      assert.match(bad.data.error, /limit|offset/);
    }
    assert.equal((await call('GET', '/api/v1/recordings')).status, 401);
    assert.equal((await call('GET', '/api/v1/recordings/l-foreign', undefined, token)).status, 404, 'another user\'s recording stays hidden');
  });

  it('updates editable fields only; a transcript submission completes the transcription', async () => {
    const token = await signIn('editor@example.com');
    await call('POST', '/api/v1/recordings', { recording_id: 'e-1', title: 'Before', duration: 12 }, token);
    const put = await call('PUT', '/api/v1/recordings/e-1', { title: 'After', id: 'hijack', ownerUid: 'x', created_at: 'then' }, token);
    assert.equal(put.status, 200);
    assert.equal(put.data.data.title, 'After');
    assert.equal(put.data.data.id, 'e-1');
    assert.notEqual(put.data.data.created_at, 'then');
    assert.equal((await call('PUT', '/api/v1/recordings/e-1', { title: '  ' }, token)).status, 400);

    await call('POST', '/api/v1/transcriptions/e-1/submit-transcript', { segments: [{ text: 'Hi', start: 0, end: 1 }], duration: 12 }, token);
    const rec = (await call('GET', '/api/v1/recordings/e-1', undefined, token)).data.data;
    assert.equal(rec.transcription_status, 'completed');
    assert.deepEqual(rec.transcript.segments, [{ text: 'Hi', start: 0, end: 1 }]);
  });
});

describe('share links', () => {
  it('the owner makes one link; code and token read it without sign-in, without private fields; withdrawn links are gone', async () => {
    const owner = 'sharer@example.com';
    const token = await signIn(owner);
    await seed(owner, { id: 's-1', title: 'Shared talk', summary: 'We agreed.', cloud_url: 'u/recordings/s-1.ogg', device_path: 'sess-1', meta: { secret: 1 } });

    const made = await call('POST', '/api/v1/recordings/s-1/share', undefined, token);
    assert.equal(made.status, 200);
    const { code, token: shareToken, url } = made.data.data;
    assert.ok(code && shareToken);
    assert.equal(url, `${base}/s/${code}`);
    assert.deepEqual((await call('POST', '/api/v1/recordings/s-1/share', undefined, token)).data.data.code, code, 'same link again');

    const byCode = await call('GET', `/api/v1/share/${encodeURIComponent(code)}`);
    const byToken = await call('GET', `/api/v1/shared/recording?token=${encodeURIComponent(shareToken)}`);
    for (const answer of [byCode, byToken]) {
      assert.equal(answer.status, 200);
      assert.equal(answer.data.data.title, 'Shared talk');
      assert.equal(answer.data.data.summary, 'We agreed.');
      for (const hidden of ['cloud_url', 'device_path', 'meta', 'ownerUid']) assert.equal(answer.data.data[hidden], undefined, hidden);
    }

    const stranger = await signIn('stranger@example.com');
    assert.equal((await call('POST', '/api/v1/recordings/s-1/share', undefined, stranger)).status, 404, 'only the owner shares');
    assert.equal((await call('DELETE', '/api/v1/recordings/s-1/share', undefined, stranger)).status, 404);

    const unknown = [
      await call('GET', '/api/v1/share/no-such-code'),
      await call('GET', '/api/v1/shared/recording?token=no-such-token'),
    ];
    for (const u of unknown) {
      assert.equal(u.status, 404);
      assert.match(u.data.error, /No shared recording/);
    }
    assert.equal((await call('GET', '/api/v1/shared/recording')).status, 400);

    // In the trash, a shared recording is out of the list and its link reads nothing; restored, both are back.
    assert.equal((await call('DELETE', '/api/v1/recordings/s-1', undefined, token)).status, 200);
    assert.deepEqual((await call('GET', '/api/v1/recordings', undefined, token)).data.data, []);
    assert.equal((await call('GET', `/api/v1/share/${encodeURIComponent(code)}`)).status, 404);
    assert.equal((await call('POST', '/api/v1/trash/s-1/restore', undefined, token)).status, 200);
    assert.equal((await call('GET', `/api/v1/share/${encodeURIComponent(code)}`)).status, 200);

    assert.equal((await call('DELETE', '/api/v1/recordings/s-1/share', undefined, token)).status, 200);
    assert.equal((await call('GET', `/api/v1/share/${encodeURIComponent(code)}`)).status, 404);
    assert.equal((await call('GET', `/api/v1/shared/recording?token=${encodeURIComponent(shareToken)}`)).status, 404);
  });

  it('the team list holds what members of the caller\'s organisation shared, nothing else', async () => {
    const lead = await signIn('lead@example.com');
    const mate = await signIn('mate@example.com');
    const outsider = await signIn('outsider@example.com');
    const invite = await call('POST', '/api/v1/organization/invites', { email: 'mate@example.com' }, lead);
    assert.equal((await call('POST', '/api/v1/organization/invites/accept', { token: invite.data.data.token }, mate)).status, 200);

    await seed('mate@example.com', { id: 't-shared', title: 'Mate shared', recording_at: '2026-02-02T00:00:00.000Z' });
    await seed('mate@example.com', { id: 't-private', title: 'Mate private' });
    await seed('outsider@example.com', { id: 't-outside', title: 'Outside shared' });
    const shared = await call('POST', '/api/v1/recordings/t-shared/share', undefined, mate);
    await call('POST', '/api/v1/recordings/t-outside/share', undefined, outsider);

    const team = await call('GET', '/api/v1/organization/recordings', undefined, lead);
    assert.deepEqual(team.data.data.map((r: any) => [r.id, r.share_code, r.owner_email, r.is_mine]), [['t-shared', shared.data.data.code, 'mate@example.com', false]]);
    assert.deepEqual((await call('GET', '/api/v1/organization/recordings', undefined, outsider)).data.data, [], 'no organisation, no team recordings');
  });
});
