// Sign-in: the service's desktop start, e-mail codes, and the sign-in provider's emulator
// endpoints that its SDK calls (custom-token sign-in, account lookup, token refresh).
import { randomBytes } from 'node:crypto';
import { json, type Reply, type Request, type Router } from './http.ts';
import {
  CODE_TTL_S,
  ID_TOKEN_TTL_S,
  MAX_CODE_ATTEMPTS,
  MAX_SENDS_PER_WINDOW,
  RESEND_AFTER_S,
  SEND_WINDOW_S,
  type Store,
  type User,
} from './store.ts';

const EMAIL = /^[^@\s]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;

function providerError(status: number, message: string): Reply {
  return json(status, { error: { code: status, message, errors: [{ message, domain: 'global', reason: 'invalid' }] } });
}

function accountRecord(u: User) {
  return {
    localId: u.uid,
    email: u.email,
    emailVerified: true,
    displayName: u.displayName ?? undefined,
    photoUrl: u.photoUrl ?? undefined,
    providerUserInfo: u.providers
      .filter((p) => p !== 'password')
      .map((p) => ({ providerId: p, federatedId: u.uid, email: u.email, rawId: u.uid })),
    lastLoginAt: String(u.lastLoginAt),
    createdAt: String(u.createdAt),
    lastRefreshAt: new Date(u.lastLoginAt).toISOString(),
  };
}

const escapeHtml = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** `pagesUrl`: where the stand-in's browser pages are published (null: its own origin). */
export function authRoutes(router: Router, store: Store, apiKey: string, log: (l: string) => void, pagesUrl: string | null = null): void {
  const keyOk = (req: Request) => req.query.get('key') === apiKey;

  // --- the service ---
  router.on('POST', '/api/v1/auth/desktop/start', (req) => {
    const provider = req.body.provider;
    if (provider !== 'google' && provider !== 'apple') return json(400, { error: 'provider must be google or apple' });
    const state = typeof req.body.state === 'string' ? req.body.state : '';
    const session = randomBytes(16).toString('hex');
    store.desktopSessions.set(session, { provider, state, expiresAt: store.now() + 10 * 60_000 });
    return json(200, { success: true, data: { authUrl: `${pagesUrl ?? req.origin}/auth/desktop?session=${session}` } });
  });

  router.on('GET', '/auth/desktop', (req) => {
    const session = req.query.get('session') ?? '';
    const entry = store.desktopSessions.get(session);
    if (!entry || entry.expiresAt <= store.now()) return { status: 404, text: 'This sign-in link has expired. Start again from the Velkin app.' };
    const label = entry.provider === 'apple' ? 'Apple' : 'Google';
    return {
      status: 200,
      headers: { 'Content-Type': 'text/html; charset=utf-8' },
      text: `<!doctype html><meta charset="utf-8"><title>Sign in with ${label} (stand-in)</title>
<body style="font-family:system-ui;max-width:420px;margin:10vh auto">
<h1>Sign in with ${label}</h1><p>Local stand-in: choose the account to sign in as.</p>
<form method="post" action="/auth/desktop/complete">
<input type="hidden" name="session" value="${escapeHtml(session)}">
<input name="email" value="desktop-user@example.com" style="width:100%;padding:8px">
<p><button type="submit">Continue to Velkin</button></p></form></body>`,
    };
  });

  router.on('POST', '/auth/desktop/complete', (req) => {
    const session = String(req.body.session ?? '');
    const entry = store.desktopSessions.get(session);
    store.desktopSessions.delete(session);
    const email = String(req.body.email ?? '').trim().toLowerCase();
    if (!entry || entry.expiresAt <= store.now()) return { status: 404, text: 'This sign-in link has expired.' };
    if (!EMAIL.test(email)) return { status: 400, text: 'Enter a valid email address' };
    const user = store.userByEmail(email, entry.provider === 'apple' ? 'apple.com' : 'google.com');
    const token = store.issueCustomToken(user.uid);
    const link = `velkin://auth?${new URLSearchParams({ token, uid: user.uid, state: entry.state })}`;
    log(`[standin] desktop sign-in completed for ${email}; returning to the app`);
    return { status: 302, headers: { Location: link }, text: '' };
  });

  router.on('POST', '/api/v1/auth/email/send-otp', (req) => {
    const email = typeof req.body.email === 'string' ? req.body.email.trim().toLowerCase() : '';
    if (!EMAIL.test(email)) return json(400, { error: 'Enter a valid email address' });
    const now = store.now();
    const previous = store.codes.get(email);
    if (previous && now - previous.sentAt < RESEND_AFTER_S * 1000) {
      const ttl = Math.ceil((previous.sentAt + RESEND_AFTER_S * 1000 - now) / 1000);
      return json(400, { error: `Please wait ${ttl} seconds before requesting a new code`, ttl });
    }
    const recent = (store.sends.get(email) ?? []).filter((t) => now - t < SEND_WINDOW_S * 1000);
    if (recent.length >= MAX_SENDS_PER_WINDOW) return json(429, { error: 'Too many attempts. Please try again later.' });
    recent.push(now);
    store.sends.set(email, recent);
    const code = store.newCode();
    store.codes.set(email, { code, expiresAt: now + CODE_TTL_S * 1000, sentAt: now, attempts: 0 });
    log(`[standin] e-mail code for ${email}: ${code}`);
    return json(200, { success: true, message: 'Verification code sent', expiresIn: CODE_TTL_S });
  });

  router.on('POST', '/api/v1/auth/email/verify-otp', (req) => {
    const email = typeof req.body.email === 'string' ? req.body.email.trim().toLowerCase() : '';
    const otp = typeof req.body.otp === 'string' ? req.body.otp.trim() : '';
    const entry = store.codes.get(email);
    if (!entry) return json(400, { error: 'No verification code was requested for this address' });
    if (entry.expiresAt <= store.now()) {
      store.codes.delete(email);
      return json(400, { error: 'Verification code expired' });
    }
    if (otp !== entry.code) {
      entry.attempts += 1;
      if (entry.attempts >= MAX_CODE_ATTEMPTS) store.codes.delete(email);
      return json(400, { error: 'Invalid verification code' });
    }
    store.codes.delete(email);
    const user = store.userByEmail(email);
    return json(200, {
      success: true,
      data: { token: store.issueCustomToken(user.uid), user: { uid: user.uid, email: user.email, displayName: user.displayName } },
    });
  });

  // --- the sign-in provider's emulator endpoints ---
  router.on('POST', '/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken', (req) => {
    if (!keyOk(req)) return providerError(400, 'API_KEY_INVALID');
    const user = store.redeemCustomToken(String(req.body.token ?? ''));
    if (!user) return providerError(400, 'INVALID_CUSTOM_TOKEN');
    const { idToken, refreshToken } = store.issueIdToken(user);
    return json(200, { kind: 'identitytoolkit#VerifyCustomTokenResponse', idToken, refreshToken, expiresIn: String(ID_TOKEN_TTL_S), isNewUser: false });
  });

  router.on('POST', '/identitytoolkit.googleapis.com/v1/accounts:lookup', (req) => {
    if (!keyOk(req)) return providerError(400, 'API_KEY_INVALID');
    const user = store.userOfIdToken(String(req.body.idToken ?? ''));
    if (!user) return providerError(400, 'INVALID_ID_TOKEN');
    return json(200, { kind: 'identitytoolkit#GetAccountInfoResponse', users: [accountRecord(user)] });
  });

  router.on('POST', '/securetoken.googleapis.com/v1/token', (req) => {
    if (!keyOk(req)) return providerError(400, 'API_KEY_INVALID');
    if (req.body.grant_type !== 'refresh_token') return providerError(400, 'INVALID_GRANT_TYPE');
    const uid = store.refreshTokens.get(String(req.body.refresh_token ?? ''));
    const user = uid ? store.users.get(uid) : undefined;
    if (!user) return providerError(400, 'INVALID_REFRESH_TOKEN');
    store.refreshTokens.delete(String(req.body.refresh_token));
    const { idToken, refreshToken } = store.issueIdToken(user);
    return json(200, {
      access_token: idToken,
      expires_in: String(ID_TOKEN_TTL_S),
      token_type: 'Bearer',
      refresh_token: refreshToken,
      id_token: idToken,
      user_id: user.uid,
      project_id: store.projectId,
    });
  });
}
