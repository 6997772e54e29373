// The signed-in user for the pages: one AuthSession per page, fed by the sign-in provider, the
// deep-link events of the core and the "menu-logout" menu item.
import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { analytics } from '../analytics/shared';
import { crashReporter } from '../crash/shared';
import { demoMode } from '../demo/shared';
import { invoke, isDesktop, listen } from '../bridge';
import { Database } from '../bridge/facilities/sql';
import { wipeLocalTables } from '../localdb/wipe';
import { serviceAnswers } from '../network/serviceAnswers';
import { api } from '../network/service';
import { getSettings } from '../settings/settings';
import { openExternal } from '../shared/openExternal';
import { toast } from '../toasts/toastStore';
import type { SignInBackend } from './backend';
import { AccountConnections } from './connections';
import { createFirebaseBackend } from './firebaseBackend';
import { inviteTokenOf } from './localData';
import { AuthSession, type AuthState } from './session';

let shared: AuthSession | null = null;
let sharedConnections: AccountConnections | null = null;

/** The page's account connections (created on first use). */
export function accountConnections(): AccountConnections {
  if (!sharedConnections) {
    sharedConnections = new AccountConnections({
      requester: api(),
      openExternal,
      notify: { success: (m) => toast.success(m), error: (m) => toast.error(m) },
      authorizeUrls: getSettings().integrationAuthorizeUrls,
      rememberRedirectUri: isDesktop() ? undefined : (uri) => window.sessionStorage.setItem('velkin_oauth_redirect_uri', uri),
    });
  }
  return sharedConnections;
}

/** Hands a velkin:// link to sign-in (and invitations) and to account connections. */
function routeLink(s: AuthSession, link: string): void {
  void s.handleDeepLink(link);
  void accountConnections().handleLink(link);
}

function createBackend(): SignInBackend | null {
  try {
    return createFirebaseBackend(getSettings().signIn);
  } catch (err) {
    console.error('[Auth] Sign-in provider unavailable:', err instanceof Error ? err.message : err);
    return null;
  }
}

/** The page's session (created on first use). */
export function authSession(): AuthSession {
  if (!shared) {
    shared = new AuthSession({
      backend: createBackend(),
      requester: api(),
      local: window.localStorage,
      session: window.sessionStorage,
      notify: { success: (m) => toast.success(m), error: (m) => toast.error(m) },
      openExternal,
      dispatch: (name) => window.dispatchEvent(new Event(name)),
      wipeLocalDatabases: isDesktop() ? async () => wipeLocalTables(await Database.load()) : undefined,
      answers: serviceAnswers(),
    });
    shared.start(window.location.href);
  }
  return shared;
}

const AuthContext = createContext<AuthSession | null>(null);

/** An invitation in the page's address is offered to the user (never accepted by itself). */
export function offerInviteInAddress(s: AuthSession, address: string = window.location.href): void {
  const token = inviteTokenOf(address);
  if (token && token !== s.getState().pendingInvite) s.offerInvite(token);
}

/** Looks for an invitation whenever the interface's own navigation changes the address. */
export function InviteAddressWatcher() {
  const s = useAuthSession();
  const location = useLocation();
  useEffect(() => offerInviteInAddress(s), [s, location.key]);
  return null;
}

export function AuthProvider({ children, session }: { children: ReactNode; session?: AuthSession }) {
  const s = useMemo(() => session ?? authSession(), [session]);
  // The signed-in user, for the analytics client.
  useEffect(() => {
    let last: string | null = null;
    return s.subscribe(() => {
      const user = s.getState().user;
      demoMode().setUserEmail(user?.email ?? null);
      const uid = user?.uid ?? null;
      if (uid === last) return;
      last = uid;
      if (!user) {
        crashReporter().setUser(null);
        analytics().reset();
        return;
      }
      crashReporter().setUser({ id: user.uid, email: user.email });
      analytics().identify(user);
      api()
        .get<{ data?: Record<string, unknown> }>('/api/v1/users/current/analytics-traits')
        .then((res) => res.data?.data ?? {})
        .catch(() => ({}))
        .then((traits) => analytics().setUserTraits(user, traits));
    });
  }, [s]);

  // An invitation in the page address (after the interface's own navigation, or when the
  // window regains focus) is offered to the user.
  useEffect(() => {
    const look = () => offerInviteInAddress(s);
    // Another part of the interface stored an invitation: offered the same way.
    const stored = (e: Event) => {
      const token = (e as CustomEvent<{ token?: unknown } | null>).detail?.token;
      if (typeof token === 'string' && token && token !== s.getState().pendingInvite) s.offerInvite(token);
    };
    window.addEventListener('focus', look);
    window.addEventListener('hashchange', look);
    window.addEventListener('popstate', look);
    window.addEventListener('invite-token-stored', stored);
    return () => {
      window.removeEventListener('invite-token-stored', stored);
      window.removeEventListener('focus', look);
      window.removeEventListener('hashchange', look);
      window.removeEventListener('popstate', look);
    };
  }, [s]);

  useEffect(() => {
    if (!isDesktop()) return;
    // A later start reports its link twice (the shell's event and the facility's notice); each
    // handler takes a link once (sign-in state, one callback per link, one pending invitation).
    const deliver = (link: string) => routeLink(s, link);
    const stopLinks = listen<string>('deep-link-received', (e) => {
      if (typeof e.payload === 'string') deliver(e.payload);
    });
    // The deep-link facility's notice of links brought by a later start: the first one counts.
    const stopOpened = listen<string[]>('deep-link-opened', (e) => {
      const first = Array.isArray(e.payload) ? e.payload[0] : null;
      if (typeof first === 'string') deliver(first);
    });
    // The links that started the program, asked for once.
    invoke<string[] | null>('plugin:deep-link|get_current')
      .then((links) => {
        const first = Array.isArray(links) ? links[0] : null;
        if (typeof first === 'string') {
          console.log('App opened via deep link:', first.replace(/[?#].*$/, ''));
          deliver(first);
        }
      })
      .catch(() => {});
    const stopLogout = listen('menu-logout', () => void s.signOut());
    return () => {
      stopLinks();
      stopOpened();
      stopLogout();
    };
  }, [s]);
  return <AuthContext.Provider value={s}>{children}</AuthContext.Provider>;
}

export function useAuthSession(): AuthSession {
  const s = useContext(AuthContext);
  if (!s) throw new Error('useAuthSession outside AuthProvider');
  return s;
}

export function useAuth(): AuthState {
  const s = useAuthSession();
  return useSyncExternalStore(
    (cb) => s.subscribe(cb),
    () => s.getState(),
  );
}
