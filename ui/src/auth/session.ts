// Who the user is: reports of the sign-in provider, sign-in through the system browser (which
// returns by a velkin://auth link), e-mail codes, sign-out and the wipe of per-user data, and
// organisation invitations brought by links.
import { NetworkRequester, NetworkRequesterError } from '../network/NetworkRequester';
import { ORG_CACHE_KEY } from '../organization/currentOrganization';
import { friendlyErrorText } from '../network/friendlyError';
import { AppUser, SignInBackend, toAppUser } from './backend';
import { clearPendingInvite, clearUserStorage, inviteTokenOf, restorePendingInvite, storePendingInvite } from './localData';

/** What the session needs of the cache of service answers. */
export interface AnswerCache {
  clear(): void;
  refreshAll(): Promise<void>;
  /** Empties the web view's own cache database. */
  emptyCacheDatabase(): Promise<void>;
}

export type DesktopProvider = 'google' | 'apple';

export interface AuthState {
  user: AppUser | null;
  /** true until the provider has reported the first state */
  loading: boolean;
  error: string | null;
  /** an invitation waiting for the user to accept or dismiss it */
  pendingInvite: string | null;
}

export interface Notifier {
  success(message: string): void;
  error(message: string): void;
}

export interface SessionDeps {
  backend: SignInBackend | null;
  requester: NetworkRequester;
  local: Storage;
  session: Storage;
  notify: Notifier;
  openExternal(url: string): Promise<void>;
  /** Window-level notification inside the interface ("velkin-auth-logout"). */
  dispatch(name: string): void;
  /** Empties the local database tables. */
  wipeLocalDatabases?: () => Promise<void>;
  /** The interface's cache of service answers. */
  answers?: AnswerCache;
  now?: () => number;
  newState?: () => string;
}

/** How long a browser sign-in started here waits for its link. */
export const DESKTOP_SIGN_IN_TTL_MS = 10 * 60 * 1000;

function randomState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

export type SendCodeResult = { ok: true; expiresIn: number } | { ok: false; error: string; ttl: number };
export type VerifyCodeResult = { ok: true } | { ok: false; error: string };

export class AuthSession {
  private state: AuthState = { user: null, loading: true, error: null, pendingInvite: null };
  private readonly listeners = new Set<() => void>();
  private lastUid: string | null = null;
  private wiping: Promise<void> | null = null;
  private pendingDesktop: { provider: DesktopProvider; state: string; expiresAt: number } | null = null;
  private verifying = false;
  private stopProvider: (() => void) | null = null;
  private readonly now: () => number;
  private readonly newState: () => string;

  constructor(private readonly deps: SessionDeps) {
    this.now = deps.now ?? Date.now;
    this.newState = deps.newState ?? randomState;
  }

  /** Starts following the provider's reports; `startAddress` is the page address (invitations). */
  start(startAddress?: string): void {
    const { backend, requester, local } = this.deps;
    const fromAddress = startAddress ? inviteTokenOf(startAddress) : null;
    if (fromAddress) storePendingInvite(local, fromAddress, this.now());
    this.set({ pendingInvite: fromAddress ?? restorePendingInvite(local, this.now()) });
    if (!backend) {
      this.set({ loading: false });
      return;
    }
    requester.setTokenSource({
      hasUser: () => backend.currentUser() !== null,
      getIdToken: (force) => backend.getIdToken(force),
    });
    this.stopProvider = backend.onUserChanged((u) => void this.onProviderUser(u));
  }

  stop(): void {
    this.stopProvider?.();
    this.stopProvider = null;
  }

  getState(): AuthState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<AuthState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private async onProviderUser(u: Parameters<Parameters<SignInBackend['onUserChanged']>[0]>[0]): Promise<void> {
    if (u) {
      if (this.lastUid !== null && this.lastUid !== u.uid) {
        console.log('[Auth] Signed-in user changed; clearing the previous user\'s data');
        this.deps.dispatch('velkin-auth-logout');
        await this.wipe();
      }
      this.lastUid = u.uid;
      this.set({ user: toAppUser(u), loading: false });
    } else {
      this.lastUid = null;
      this.set({ user: null, loading: false });
    }
  }

  /** Clears per-user data; a second request while one runs shares it. */
  wipe(): Promise<void> {
    if (this.wiping) return this.wiping;
    const run = async () => {
      const { requester, local, session, answers } = this.deps;
      requester.clearTokenCache();
      answers?.clear();
      local.removeItem(ORG_CACHE_KEY);
      clearUserStorage(local, session);
      // The stored invitation went with the storage; the one on offer goes too.
      if (this.state.pendingInvite !== null) this.set({ pendingInvite: null });
      // Both stores are emptied side by side; one failing does not keep the other.
      const sqlite = (async () => {
        try {
          await this.deps.wipeLocalDatabases?.();
        } catch (err) {
          console.error('Failed to clear sqlite cache on sign out:', err);
        }
      })();
      const indexeddb = (async () => {
        try {
          await answers?.emptyCacheDatabase();
        } catch (err) {
          console.error('Failed to clear indexeddb cache on sign out:', err);
        }
      })();
      await Promise.all([sqlite, indexeddb]);
    };
    this.wiping = run().finally(() => {
      this.wiping = null;
    });
    return this.wiping;
  }

  private async afterWipe(): Promise<void> {
    if (this.wiping) await this.wiping;
  }

  /** Google or Apple through the system browser; the answer comes back as a velkin://auth link. */
  async startDesktopSignIn(provider: DesktopProvider): Promise<boolean> {
    this.set({ error: null });
    await this.afterWipe();
    try {
      const state = this.newState();
      const res = await this.deps.requester.post<{ data?: { authUrl?: string } }>('/api/v1/auth/desktop/start', {
        body: { provider, state },
        auth: false,
      });
      const authUrl = res.data?.data?.authUrl;
      if (!authUrl) throw new Error('Failed to retrieve desktop auth URL');
      this.pendingDesktop = { provider, state, expiresAt: this.now() + DESKTOP_SIGN_IN_TTL_MS };
      await this.deps.openExternal(authUrl);
      return true;
    } catch (err) {
      this.pendingDesktop = null;
      const text = friendlyErrorText(err, provider === 'google' ? 'Failed to sign in with Google' : 'Failed to sign in with Apple');
      this.set({ error: text });
      this.deps.notify.error(text);
      return false;
    }
  }

  /** A link from any deep-link source. */
  async handleDeepLink(link: string): Promise<void> {
    if (link.startsWith('velkin://auth')) {
      await this.handleSignInLink(link);
      return;
    }
    const invite = inviteTokenOf(link);
    if (invite) this.offerInvite(invite);
  }

  private async handleSignInLink(link: string): Promise<void> {
    let url: URL;
    try {
      url = new URL(link);
    } catch (err) {
      const text = messageOf(err) || 'Failed to complete sign-in';
      this.set({ error: text });
      this.deps.notify.error(text);
      return;
    }
    const token = url.searchParams.get('token');
    if (!token) {
      console.log('❌ No token in deep link');
      return;
    }
    // Only the answer to a sign-in started here, while it is pending, with its one-time state.
    const pending = this.pendingDesktop;
    if (!pending || pending.expiresAt <= this.now() || url.searchParams.get('state') !== pending.state) {
      console.warn('[Auth] Ignored a sign-in link that answers no sign-in started here');
      return;
    }
    this.pendingDesktop = null;
    await this.afterWipe();
    try {
      if (!this.deps.backend) throw new Error('Sign-in is not configured');
      await this.deps.backend.signInWithCustomToken(token);
      this.deps.notify.success('Signed in successfully');
    } catch (err) {
      const text = messageOf(err) || 'Failed to complete sign-in';
      this.set({ error: text });
      this.deps.notify.error(text);
    }
  }

  isDesktopSignInPending(): boolean {
    return this.pendingDesktop !== null && this.pendingDesktop.expiresAt > this.now();
  }

  cancelDesktopSignIn(): void {
    this.pendingDesktop = null;
  }

  /** Sends a code; `resend` picks the fallback text of a failure that names no reason. */
  async sendEmailCode(email: string, resend = false): Promise<SendCodeResult> {
    try {
      const res = await this.deps.requester.post<{ message?: string; expiresIn?: number }>('/api/v1/auth/email/send-otp', {
        body: { email },
        auth: false,
      });
      return { ok: true, expiresIn: res.data?.expiresIn ?? 600 };
    } catch (err) {
      return { ok: false, ...sendFailure(err, resend ? 'Failed to resend code' : 'Failed to send verification code') };
    }
  }

  /** Checks the code and signs in with the custom token it brings; never two at once. */
  async verifyEmailCode(email: string, otp: string): Promise<VerifyCodeResult> {
    if (this.verifying) return { ok: false, error: 'Verification already in progress' };
    this.verifying = true;
    try {
      let token: string | undefined;
      try {
        const res = await this.deps.requester.post<{ data?: { token?: string } }>('/api/v1/auth/email/verify-otp', {
          body: { email, otp },
          auth: false,
        });
        token = res.data?.data?.token;
      } catch (err) {
        return { ok: false, error: verifyFailure(err) };
      }
      if (!token) return { ok: false, error: 'Verification failed. Please try again.' };
      try {
        await this.afterWipe();
        if (!this.deps.backend) throw new Error('Sign-in is not configured');
        await this.deps.backend.signInWithCustomToken(token);
        return { ok: true };
      } catch (err) {
        console.error('[Auth] Provider sign-in failed:', err);
        return { ok: false, error: 'Authentication failed. Please try again.' };
      }
    } finally {
      this.verifying = false;
    }
  }

  async signOut(): Promise<void> {
    this.set({ error: null });
    try {
      this.deps.requester.clearTokenCache();
      this.deps.answers?.clear();
      this.deps.local.removeItem(ORG_CACHE_KEY);
      await this.deps.backend?.signOut();
      this.deps.dispatch('velkin-auth-logout');
      this.lastUid = null;
      this.set({ user: null });
      void this.wipe();
      this.deps.notify.success('Signed out successfully');
    } catch (err) {
      const text = messageOf(err) || 'Failed to sign out';
      this.set({ error: text });
      this.deps.notify.error(text);
    }
  }

  /** Keeps an invitation for the user to accept; it is never accepted without asking. */
  offerInvite(token: string): void {
    storePendingInvite(this.deps.local, token, this.now());
    this.set({ pendingInvite: token });
  }

  async acceptInvite(): Promise<void> {
    const token = this.state.pendingInvite;
    if (!token || !this.state.user) return;
    clearPendingInvite(this.deps.local);
    this.set({ pendingInvite: null });
    try {
      await this.deps.requester.post('/api/v1/organization/invites/accept', { body: { token } });
      this.deps.notify.success('Invitation accepted');
      // Membership changes what the service answers (organisation, team recordings).
      this.deps.local.removeItem(ORG_CACHE_KEY);
      void this.deps.answers?.refreshAll();
    } catch {
      this.deps.notify.error('Failed to accept invitation');
    }
  }

  dismissInvite(): void {
    clearPendingInvite(this.deps.local);
    this.set({ pendingInvite: null });
  }
}

function bodyError(data: unknown): string | null {
  if (data && typeof data === 'object' && typeof (data as { error?: unknown }).error === 'string') return (data as { error: string }).error;
  return null;
}

function sendFailure(err: unknown, fallback: string): { error: string; ttl: number } {
  if (!(err instanceof NetworkRequesterError)) return { error: fallback, ttl: 0 };
  const error = bodyError(err.data);
  if (err.status === 400 && err.data) {
    const ttl = Number((err.data as { ttl?: unknown }).ttl);
    return { error: error ?? 'Invalid request', ttl: Number.isFinite(ttl) && ttl > 0 ? ttl : 0 };
  }
  if (err.status === 429) return { error: error ?? 'Too many attempts. Please try again later.', ttl: 0 };
  if (error) return { error, ttl: 0 };
  if (err.status === 0) return { error: 'Network error. Please check your connection.', ttl: 0 };
  return { error: fallback, ttl: 0 };
}

function verifyFailure(err: unknown): string {
  if (!(err instanceof NetworkRequesterError)) return 'Verification failed. Please try again.';
  const error = bodyError(err.data);
  if (err.status === 400) return error ?? 'Invalid verification code';
  if (error) return error;
  if (err.status === 0) return 'Network error. Please check your connection.';
  return 'Verification failed. Please try again.';
}
