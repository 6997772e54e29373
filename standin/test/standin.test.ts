import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startStandin } from '../src/server.ts';

const KEY = 'test-key';
let base = '';
const lines: string[] = [];
let close: () => void;

before(async () => {
  const s = await startStandin({ port: 0, apiKey: KEY, projectId: 'p', analyticsKey: 'ak', featureFlags: { 'desktop_compact_player': true }, log: (l) => lines.push(l) });
  base = s.url;
  close = () => s.server.close();
});
after(() => close());

async function call(method: string, path: string, body?: unknown, headers: Record<string, string> = {}) {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
    redirect: 'manual',
  });
  const text = await res.text();
  let data: any = text;
  try {
    data = JSON.parse(text);
  } catch {}
  return { status: res.status, data, headers: res.headers };
}

function lastCode(email: string): string {
  const line = [...lines].reverse().find((l) => l.startsWith(`[standin] e-mail code for ${email}: `));
  assert.ok(line, 'code printed');
  return line!.slice(-6);
}

async function signIn(email: string) {
  await call('POST', '/api/v1/auth/email/send-otp', { email });
  const v = await call('POST', '/api/v1/auth/email/verify-otp', { email, otp: lastCode(email) });
  const s = await call('POST', `/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=${KEY}`, { token: v.data.data.token });
  return s.data as { idToken: string; refreshToken: string };
}

describe('e-mail codes', () => {
  it('sends, refuses early resends with ttl, rejects wrong codes, accepts the right one once', async () => {
    const email = 'ann@example.com';
    assert.deepEqual((await call('POST', '/api/v1/auth/email/send-otp', { email: 'Ann@Example.com ' })).data, { success: true, message: 'Verification code sent', expiresIn: 600 });
    const again = await call('POST', '/api/v1/auth/email/send-otp', { email });
    assert.equal(again.status, 400);
    assert.ok(again.data.ttl > 0 && again.data.ttl <= 60);
    const code = lastCode(email);
    const wrong = code === '000000' ? '000001' : '000000';
    assert.deepEqual((await call('POST', '/api/v1/auth/email/verify-otp', { email, otp: wrong })).data, { error: 'Invalid verification code' });
    const ok = await call('POST', '/api/v1/auth/email/verify-otp', { email, otp: code });
    assert.equal(ok.status, 200);
    assert.match(ok.data.data.token, /^standin-custom\./);
    assert.equal(ok.data.data.user.email, email);
    assert.equal((await call('POST', '/api/v1/auth/email/verify-otp', { email, otp: code })).status, 400);
  });

  it('rejects malformed addresses and bodies', async () => {
    assert.equal((await call('POST', '/api/v1/auth/email/send-otp', { email: 'nope' })).status, 400);
    const res = await fetch(`${base}/api/v1/auth/email/send-otp`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{' });
    assert.equal(res.status, 400);
  });
});

describe('sign-in provider endpoints', () => {
  it('exchanges a custom token once, looks the account up, refreshes, and the API accepts the ID token', async () => {
    const { idToken, refreshToken } = await signIn('bob@example.com');
    const payload = JSON.parse(Buffer.from(idToken.split('.')[1], 'base64url').toString());
    assert.equal(payload.email, 'bob@example.com');
    assert.equal(payload.exp - payload.iat, 3600);
    const lookup = await call('POST', `/identitytoolkit.googleapis.com/v1/accounts:lookup?key=${KEY}`, { idToken });
    assert.equal(lookup.data.users[0].email, 'bob@example.com');
    const refreshed = await fetch(`${base}/securetoken.googleapis.com/v1/token?key=${KEY}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `grant_type=refresh_token&refresh_token=${refreshToken}`,
    }).then((r) => r.json());
    assert.notEqual(refreshed.id_token, idToken);
    assert.equal((await call('GET', '/api/v1/configs')).status, 200);
    assert.equal((await call('GET', '/api/v1/app-defaults')).status, 401);
    assert.equal((await call('GET', '/api/v1/app-defaults', undefined, { Authorization: `Bearer ${refreshed.id_token}` })).status, 200);
    assert.equal((await call('POST', `/identitytoolkit.googleapis.com/v1/accounts:lookup?key=wrong`, { idToken })).status, 400);
  });

  it('desktop sign-in returns to the app with the state it was started with', async () => {
    const start = await call('POST', '/api/v1/auth/desktop/start', { provider: 'google', state: 'abc123' });
    const session = new URL(start.data.data.authUrl).searchParams.get('session')!;
    const page = await fetch(start.data.data.authUrl).then((r) => r.text());
    assert.match(page, /Continue to Velkin/);
    const done = await fetch(`${base}/auth/desktop/complete`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `session=${session}&email=cat%40example.com`,
      redirect: 'manual',
    });
    const link = new URL(done.headers.get('location')!);
    assert.equal(link.protocol, 'velkin:');
    assert.equal(link.searchParams.get('state'), 'abc123');
    assert.ok(link.searchParams.get('token'));
  });
});

describe('recordings and storage', () => {
  it('creates once (409 after), uploads through a presigned address without the bearer token', async () => {
    const { idToken } = await signIn('dan@example.com');
    const auth = { Authorization: `Bearer ${idToken}` };
    const uid = JSON.parse(Buffer.from(idToken.split('.')[1], 'base64url').toString()).user_id;
    const key = `${uid}/recordings/r1.ogg`;
    assert.equal((await call('POST', '/api/v1/recordings', { recording_id: 'r1', title: 'T', duration: 3 }, auth)).status, 201);
    assert.equal((await call('POST', '/api/v1/recordings', { recording_id: 'r1' }, auth)).status, 409);
    assert.equal((await call('GET', '/api/v1/recordings/r1', undefined, auth)).data.data.title, 'T');
    const up = await call('POST', '/api/v1/storage/r1', { operation: 'upload', fileName: key, contentType: 'audio/ogg' }, auth);
    assert.equal(up.data.contentType, 'audio/ogg');
    const put = await fetch(up.data.signedUrl, { method: 'PUT', body: new Uint8Array([1, 2, 3]) });
    assert.equal(put.status, 200);
    const tampered = up.data.signedUrl.replace(/sig=[0-9a-f]/, 'sig=x');
    assert.equal((await fetch(tampered, { method: 'PUT', body: 'x' })).status, 403);
    const down = await call('POST', '/api/v1/storage/r1', { operation: 'download', fileName: key }, auth);
    assert.equal(down.data.size, 3);
    assert.deepEqual([...new Uint8Array(await (await fetch(down.data.signedUrl)).arrayBuffer())], [1, 2, 3]);
    assert.equal((await call('POST', '/api/v1/storage/r1', { operation: 'upload', fileName: 'someone-else/recordings/r1.ogg' }, auth)).status, 403);
    const t1 = await call('POST', '/api/v1/transcriptions/r1/submit-transcript', { segments: [], duration: 3, language: 'en' }, auth);
    assert.equal(t1.data.transcriptionId, 'tr_r1');
    assert.equal((await call('POST', '/api/v1/transcriptions/r1/submit-transcript', { segments: [] }, auth)).status, 409);
  });
});

describe('account connections', () => {
  it('status follows the exchange for integrations and calendars; unknown providers are refused', async () => {
    const { idToken } = await signIn('eve@example.com');
    const auth = { Authorization: `Bearer ${idToken}` };
    for (const base of ['/api/v2/integrations/todoist', '/api/v2/calendar/google']) {
      assert.deepEqual((await call('GET', `${base}/status`, undefined, auth)).data.data, { connected: false, accounts: [] });
      const s = await call('GET', `${base}/oauth-state?platform=desktop`, undefined, auth);
      assert.equal((await call('POST', `${base}/exchange-code`, { code: 'c', state: 'forged' }, auth)).status, 400);
      assert.equal((await call('POST', `${base}/exchange-code`, { code: 'c', state: s.data.state }, auth)).status, 200);
      assert.equal((await call('GET', `${base}/status`, undefined, auth)).data.data.connected, true);
    }
    assert.equal((await call('GET', '/api/v2/integrations/nope/status', undefined, auth)).status, 404);
    assert.equal((await call('GET', '/api/v2/integrations/todoist/status')).status, 401);
  });
});

describe('analytics service', () => {
  it('answers feature flags per distinct id over the defaults, and only with the project key', async () => {
    const flags = (id: string, key = 'ak') => call('POST', '/flags/?v=2', { api_key: key, distinct_id: id });
    assert.deepEqual((await flags('u1')).data.featureFlags, { desktop_compact_player: true });
    assert.equal((await flags('u1', 'wrong')).status, 401);
    assert.equal((await call('POST', '/flags/', { api_key: 'ak' })).status, 400);
    await call('POST', '/standin/feature-flags', { distinct_id: 'u1', flags: { 'littlebird-integration': true, desktop_compact_player: false } });
    assert.deepEqual((await flags('u1')).data.featureFlags, { desktop_compact_player: false, 'littlebird-integration': true });
    assert.deepEqual((await flags('u2')).data.featureFlags, { desktop_compact_player: true });
    assert.equal((await call('POST', '/standin/feature-flags', { flags: [] })).status, 400);
  });

  it('keeps captured events with the project key only', async () => {
    assert.equal((await call('POST', '/capture/', { api_key: 'ak', event: 'screen_viewed', distinct_id: 's1', properties: { screen_name: 'login' } })).status, 200);
    assert.equal((await call('POST', '/capture/', { api_key: 'x', event: 'screen_viewed', distinct_id: 's1' })).status, 401);
    const events = (await call('GET', '/standin/events')).data.events;
    assert.deepEqual(events.at(-1), { event: 'screen_viewed', distinctId: 's1', properties: { screen_name: 'login' } });
  });
});

describe('recorder-drive sync', () => {
  it('lists what the service lacks, runs one session, and knows the synced paths afterwards', async () => {
    const { idToken } = await signIn('fay@example.com');
    const auth = { Authorization: `Bearer ${idToken}` };
    const paths = ['E:\\RECORD\\a.mp3', 'E:\\RECORD\\b.mp3'];
    assert.deepEqual((await call('POST', '/api/v1/devices/files', { devicePaths: paths }, auth)).data.needsSync, paths);
    assert.equal((await call('POST', '/api/v1/devices/files', { devicePaths: 'x' }, auth)).status, 400);
    const deviceId = (await call('GET', '/api/v1/devices', undefined, auth)).data.data[0].model_string;
    assert.equal((await call('POST', '/api/v1/sync/initial', { deviceId: 'someone-else', bindKey: 'k' }, auth)).status, 404);
    const token = (await call('POST', '/api/v1/sync/initial', { deviceId, bindKey: 'k' }, auth)).data.token;
    const upload = (name: string) =>
      call('POST', '/api/v1/sync/upload', { deviceId, token, fileName: name, fileSize: 3, contentType: 'audio/mpeg', timestamp: new Date().toISOString() }, auth);
    assert.equal((await upload('../x.mp3')).status, 400);
    assert.equal((await call('POST', '/api/v1/sync/upload', { deviceId, token: 'forged', fileName: 'a.mp3', fileSize: 3 }, auth)).status, 403);
    const a = (await upload('a.mp3')).data;
    const b = (await upload('b.mp3')).data;
    assert.equal((await fetch(a.uploadUrl, { method: 'PUT', body: new Uint8Array([1, 2, 3]) })).status, 200);
    // b is reported uploaded but never was: it stays unsynced.
    const done = await call('POST', '/api/v1/sync/complete', {
      deviceId,
      token,
      uploadedFiles: [{ devicePath: paths[0], recordingId: a.recordingId, s3Key: a.s3Key }, { devicePath: paths[1], recordingId: b.recordingId, s3Key: b.s3Key }],
      failedFiles: [],
    }, auth);
    assert.equal(done.status, 200);
    assert.deepEqual((await call('POST', '/api/v1/devices/files', { devicePaths: paths }, auth)).data.needsSync, [paths[1]]);
    assert.equal((await call('POST', '/api/v1/sync/complete', { deviceId, token, uploadedFiles: [], failedFiles: [] }, auth)).status, 403);
    assert.equal((await call('GET', `/api/v1/recordings/${a.recordingId}`, undefined, auth)).status, 200);
  });
});

describe('pages published elsewhere', () => {
  it('desktop sign-in and authorisation addresses use the published address, the API keeps its own', async () => {
    const s = await startStandin({ port: 0, apiKey: KEY, projectId: 'p', pagesUrl: 'http://pages.test/', log: () => {} });
    try {
      const start = await fetch(`${s.url}/api/v1/auth/desktop/start`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ provider: 'apple', state: 's' }),
      }).then((r) => r.json());
      assert.match(start.data.authUrl, /^http:\/\/pages\.test\/auth\/desktop\?session=[0-9a-f]{32}$/);
    } finally {
      s.server.close();
    }
  });
});
