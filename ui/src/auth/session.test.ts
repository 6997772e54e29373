import { beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpTransport, NetworkRequester } from '../network/NetworkRequester';
import { ProviderUser, SignInBackend } from './backend';
import { ServiceAnswers } from '../network/serviceAnswers';
import { AuthSession, DESKTOP_SIGN_IN_TTL_MS } from './session';

class MemoryStorage implements Storage {
  private m = new Map<string, string>();
  get length() {
    return this.m.size;
  }
  clear() {
    this.m.clear();
  }
  getItem(k: string) {
    return this.m.get(k) ?? null;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.m.delete(k);
  }
  setItem(k: string, v: string) {
    this.m.set(k, String(v));
  }
}

class FakeBackend implements SignInBackend {
  user: ProviderUser | null = null;
  tokens: string[] = [];
  private cb: ((u: ProviderUser | null) => void) | null = null;
  failSignIn = false;
  onUserChanged(cb: (u: ProviderUser | null) => void) {
    this.cb = cb;
    queueMicrotask(() => cb(this.user));
    return () => (this.cb = null);
  }
  currentUser() {
    return this.user;
  }
  report(u: ProviderUser | null) {
    this.user = u;
    this.cb?.(u);
  }
  async signInWithCustomToken(token: string) {
    if (this.failSignIn) throw new Error('auth/invalid-custom-token');
    this.tokens.push(token);
    this.report({ uid: `uid-of-${token}`, email: 'a@b.co', displayName: null, photoURL: null, providerIds: [] });
  }
  async signOut() {
    this.report(null);
  }
  async getIdToken() {
    return 'id-token';
  }
}

type Answer = { status: number; body?: unknown } | Error;

function setup(answers: Answer[] = []) {
  const sent: { url: string; body?: unknown; headers: Record<string, string> }[] = [];
  const transport: HttpTransport = async (url, init) => {
    sent.push({ url, body: init.body ? JSON.parse(String(init.body)) : undefined, headers: init.headers });
    const a = answers.shift() ?? { status: 200, body: {} };
    if (a instanceof Error) throw a;
    return { status: a.status, headers: {}, text: async () => (a.body === undefined ? '' : JSON.stringify(a.body)) };
  };
  const backend = new FakeBackend();
  const local = new MemoryStorage();
  const sessionStore = new MemoryStorage();
  const events: string[] = [];
  const notes: string[] = [];
  const opened: string[] = [];
  let now = 1_000_000;
  const wipeDb = vi.fn(async () => {
    events.push('wipe-db');
  });
  const kept = new Map<string, unknown>();
  const answerCache = new ServiceAnswers({
    read: async (k) => kept.get(k),
    write: async (k, v) => void kept.set(k, v),
    clear: async () => kept.clear(),
  });
  const session = new AuthSession({
    backend,
    requester: new NetworkRequester({ baseUrl: 'http://127.0.0.1:9', clientVersion: '0.3.77', buildId: '', transport }),
    local,
    session: sessionStore,
    notify: { success: (m) => notes.push(`ok:${m}`), error: (m) => notes.push(`err:${m}`) },
    openExternal: async (u) => void opened.push(u),
    dispatch: (n) => events.push(n),
    wipeLocalDatabases: wipeDb,
    answers: answerCache,
    now: () => now,
    newState: () => 'state-1',
  });
  session.subscribe(() => {
    const u = session.getState().user;
    events.push(`user:${u ? u.uid : 'none'}`);
  });
  return { session, backend, local, sessionStore, sent, events, notes, opened, wipeDb, answers: answerCache, kept, advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('sign-in links', () => {
  let t: ReturnType<typeof setup>;
  beforeEach(async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    t = setup([{ status: 200, body: { data: { authUrl: 'http://127.0.0.1:9/desktop-sign-in?x=1' } } }]);
    t.session.start();
    await flush();
  });

  it('starts in the system browser with a one-time state', async () => {
    expect(await t.session.startDesktopSignIn('google')).toBe(true);
    expect(t.sent[0]).toMatchObject({ url: 'http://127.0.0.1:9/api/v1/auth/desktop/start', body: { provider: 'google', state: 'state-1' } });
    expect(t.sent[0].headers.Authorization).toBeUndefined();
    expect(t.opened).toEqual(['http://127.0.0.1:9/desktop-sign-in?x=1']);
  });

  it.each([
    ['no sign-in pending', false, 'velkin://auth?token=T&uid=u&state=state-1', []],
    ['pending, wrong state', true, 'velkin://auth?token=T&uid=u&state=forged', []],
    ['pending, no state', true, 'velkin://auth?token=T&uid=u', []],
    ['pending, no token', true, 'velkin://auth?uid=u&state=state-1', []],
    ['pending, matching state', true, 'velkin://auth?token=T&uid=u&state=state-1', ['T']],
  ])('%s', async (_name, start, link, signedWith) => {
    if (start) await t.session.startDesktopSignIn('apple');
    await t.session.handleDeepLink(link);
    expect(t.backend.tokens).toEqual(signedWith);
    if (signedWith.length) expect(t.notes).toContain('ok:Signed in successfully');
  });

  it('a link is used once, and not after the sign-in has expired', async () => {
    await t.session.startDesktopSignIn('google');
    await t.session.handleDeepLink('velkin://auth?token=T1&state=state-1');
    await t.session.handleDeepLink('velkin://auth?token=T2&state=state-1');
    expect(t.backend.tokens).toEqual(['T1']);

    const u = setup([{ status: 200, body: { data: { authUrl: 'http://x/' } } }]);
    u.session.start();
    await u.session.startDesktopSignIn('google');
    u.advance(DESKTOP_SIGN_IN_TTL_MS);
    await u.session.handleDeepLink('velkin://auth?token=T&state=state-1');
    expect(u.backend.tokens).toEqual([]);
  });

  it('a start without authUrl fails with the fallback text', async () => {
    const u = setup([{ status: 200, body: { data: {} } }]);
    u.session.start();
    expect(await u.session.startDesktopSignIn('apple')).toBe(false);
    expect(u.session.getState().error).toBe('Failed to retrieve desktop auth URL');
    expect(u.session.isDesktopSignInPending()).toBe(false);
  });

  it('an invitation link is kept for the user to accept, never accepted by itself', async () => {
    t.backend.report({ uid: 'u1', email: null, displayName: null, photoURL: null, providerIds: [] });
    await t.session.handleDeepLink('velkin://open?inviteId=INV');
    expect(t.session.getState().pendingInvite).toBe('INV');
    expect(t.local.getItem('pendingInviteToken')).toBe('INV');
    expect(t.sent).toHaveLength(0);
    await t.session.acceptInvite();
    expect(t.sent[0]).toMatchObject({ url: 'http://127.0.0.1:9/api/v1/organization/invites/accept', body: { token: 'INV' } });
    expect(t.sent[0].headers.Authorization).toBe('Bearer id-token');
    expect(t.notes).toContain('ok:Invitation accepted');
    expect(t.session.getState().pendingInvite).toBeNull();
  });

  it('an accepted invitation asks again for the answers on screen', async () => {
    t.backend.report({ uid: 'u1', email: null, displayName: null, photoURL: null, providerIds: [] });
    let asked = 0;
    const stop = t.answers.subscribe('GET /api/v1/organization/current', () => {});
    await t.answers.load('GET /api/v1/organization/current', async () => ++asked);
    t.local.setItem('velkin-org-current-cache', '{"fetchedAt":1,"data":null}');
    t.session.offerInvite('INV');
    await t.session.acceptInvite();
    await flush();
    expect(asked).toBe(2);
    expect(t.answers.state('GET /api/v1/organization/current').data).toBe(2);
    expect(t.local.getItem('velkin-org-current-cache')).toBeNull();
    stop();
  });

  it('a refused invitation is dropped and changes no answer', async () => {
    const u = setup([{ status: 404, body: { error: 'Invitation not found' } }]);
    u.session.start();
    u.backend.report({ uid: 'u1', email: null, displayName: null, photoURL: null, providerIds: [] });
    let asked = 0;
    u.answers.subscribe('k', () => {});
    await u.answers.load('k', async () => ++asked);
    u.session.offerInvite('INV');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await u.session.acceptInvite();
    expect(u.notes).toEqual(['err:Failed to accept invitation']);
    expect(u.local.getItem('pendingInviteToken')).toBeNull();
    expect(asked).toBe(1);
  });
});

describe('users and sign-out', () => {
  it('a different user: logout notice and wipe before the new user is published', async () => {
    const t = setup();
    t.local.setItem('velkin-muted-apps', '[]');
    t.local.setItem('velkin:speakers:x', '1');
    t.local.setItem('hasCompletedOnboarding', 'true');
    t.session.start();
    await flush();
    t.backend.report({ uid: 'a', email: null, displayName: null, photoURL: null, providerIds: ['apple.com'] });
    await flush();
    expect(t.session.getState().user?.provider).toBe('apple');
    vi.spyOn(console, 'log').mockImplementation(() => {});
    t.backend.report({ uid: 'b', email: null, displayName: null, photoURL: null, providerIds: ['google.com'] });
    await flush();
    expect(t.events).toEqual(['user:none', 'user:none', 'user:a', 'velkin-auth-logout', 'wipe-db', 'user:b']);
    expect(t.local.getItem('velkin-muted-apps')).toBeNull();
    expect(t.local.getItem('velkin:speakers:x')).toBeNull();
    expect(t.local.getItem('hasCompletedOnboarding')).toBe('true');
  });

  it('sign-out: provider out, notice, no user, wipe, message', async () => {
    const t = setup();
    t.session.start();
    t.backend.report({ uid: 'a', email: null, displayName: null, photoURL: null, providerIds: [] });
    await flush();
    t.sessionStore.setItem('x', '1');
    await t.session.signOut();
    await flush();
    expect(t.session.getState().user).toBeNull();
    expect(t.events).toContain('velkin-auth-logout');
    expect(t.wipeDb).toHaveBeenCalledOnce();
    expect(t.sessionStore.length).toBe(0);
    expect(t.notes).toEqual(['ok:Signed out successfully']);
  });

  it('sign-out forgets the service answers and empties the cache database even when the local tables fail', async () => {
    const t = setup();
    t.session.start();
    t.backend.report({ uid: 'a', email: null, displayName: null, photoURL: null, providerIds: [] });
    await t.answers.load('GET /api/v1/recordings', async () => ['mine']);
    await flush();
    expect(t.kept.size).toBe(1);
    t.wipeDb.mockRejectedValueOnce(new Error('database is locked'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.session.signOut();
    await t.session.wipe();
    expect(t.answers.state('GET /api/v1/recordings').data).toBeUndefined();
    expect(t.kept.size).toBe(0);
    expect(logged).toHaveBeenCalledWith('Failed to clear sqlite cache on sign out:', expect.any(Error));
  });

  it('sign-out drops the invitation on offer, so the next user is not offered it', async () => {
    const t = setup();
    t.session.start('https://app.test/index.html#/login?inviteId=INV7');
    expect(t.session.getState().pendingInvite).toBe('INV7');
    t.backend.report({ uid: 'a', email: null, displayName: null, photoURL: null, providerIds: [] });
    await flush();
    await t.session.signOut();
    await t.session.wipe();
    expect(t.session.getState().pendingInvite).toBeNull();
    expect(t.local.getItem('pendingInviteToken')).toBeNull();
  });

  it('concurrent wipes share one run', async () => {
    const t = setup();
    await Promise.all([t.session.wipe(), t.session.wipe()]);
    expect(t.wipeDb).toHaveBeenCalledOnce();
  });
});

describe('e-mail codes', () => {
  it.each<[string, Answer, { error: string; ttl: number }]>([
    ['400 with ttl', { status: 400, body: { error: 'Please wait', ttl: 42 } }, { error: 'Please wait', ttl: 42 }],
    ['400 without error', { status: 400, body: { ttl: 0 } }, { error: 'Invalid request', ttl: 0 }],
    ['429', { status: 429, body: {} }, { error: 'Too many attempts. Please try again later.', ttl: 0 }],
    ['500 with error', { status: 500, body: { error: 'Mailer down' } }, { error: 'Mailer down', ttl: 0 }],
    ['500 bare', { status: 500 }, { error: 'Failed to send verification code', ttl: 0 }],
    ['no answer', new Error('Failed to fetch'), { error: 'Network error. Please check your connection.', ttl: 0 }],
  ])('send failure: %s', async (_n, answer, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup([answer]);
    expect(await t.session.sendEmailCode('a@b.co')).toEqual({ ok: false, ...expected });
  });

  it('a resend that fails without a reason says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup([{ status: 500 }, { status: 429, body: {} }]);
    expect(await t.session.sendEmailCode('a@b.co', true)).toEqual({ ok: false, error: 'Failed to resend code', ttl: 0 });
    expect(await t.session.sendEmailCode('a@b.co', true)).toEqual({ ok: false, error: 'Too many attempts. Please try again later.', ttl: 0 });
  });

  it.each<[string, Answer, string]>([
    ['400', { status: 400, body: { error: 'Code expired' } }, 'Code expired'],
    ['400 bare', { status: 400 }, 'Invalid verification code'],
    ['no answer', new Error('Failed to fetch'), 'Network error. Please check your connection.'],
    ['500', { status: 500 }, 'Verification failed. Please try again.'],
  ])('verify failure: %s', async (_n, answer, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup([answer]);
    expect(await t.session.verifyEmailCode('a@b.co', '123456')).toEqual({ ok: false, error: expected });
  });

  it('a good code signs in with the custom token; a provider failure has its own text', async () => {
    const t = setup([{ status: 200, body: { data: { token: 'CT', user: { uid: 'x' } } } }, { status: 200, body: { data: { token: 'CT2' } } }]);
    t.session.start();
    expect(await t.session.verifyEmailCode('a@b.co', '123456')).toEqual({ ok: true });
    expect(t.backend.tokens).toEqual(['CT']);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    t.backend.failSignIn = true;
    expect(await t.session.verifyEmailCode('a@b.co', '123456')).toEqual({ ok: false, error: 'Authentication failed. Please try again.' });
  });
});
