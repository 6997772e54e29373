// Product analytics of the main page, the overlay and the popup: common fields on every event,
// sessions, screen views with time and actions per screen, and feature flags. Events go to a
// sink; without an analytics key in the settings nothing leaves the page.
import { APP_VERSION } from '../settings/settings';
import { screenName } from '../app/decisions';

export interface AnalyticsSink {
  capture(event: string, properties: Record<string, unknown>): void;
  identify(userId: string, properties: Record<string, unknown>): void;
  reset(): void;
}

/** Events that are not actions of the screen they happen on. */
const NOT_ACTIONS = new Set([
  'session_start',
  'session_end',
  'session_resume',
  'screen_viewed',
  'screen_exit',
  'app_opened',
  'Application Opened',
  'meaningful_action',
  'error_occurred',
  'api_error',
]);

/** Asks the analytics service for the flag set of a distinct id (user id, or session id). */
export type FlagFetcher = (distinctId: string) => Promise<Record<string, unknown>>;

/** The flags the main page reads, by what they gate. */
export const FEATURE_FLAGS = {
  teamManagement: 'desktop-team-management',
  compactPlayer: 'desktop_compact_player',
  recordingEditor: 'desktop_recording_editor',
  littlebird: 'littlebird-integration',
} as const;

export interface AnalyticsOptions {
  sink: AnalyticsSink | null;
  /** Feature flags of the same service; without it (or without a sink) every flag is off. */
  flags?: FlagFetcher | null;
  desktop: boolean;
  /** The device's distinct id before sign-in (see `storedAnonymousId`); else the session id. */
  anonymousId?: string;
  now?: () => number;
  newId?: () => string;
}

export class Analytics {
  private sessionId: string;
  private sessionStart = 0;
  private userId: string | null = null;
  private screen: { name: string; since: number; actions: Map<string, number>; scrollDepth: number | null } | null = null;
  private flags = new Map<string, unknown>();
  private readonly flagListeners = new Set<() => void>();
  private flagRequest = 0;
  private appOpenedSent = false;
  private readonly now: () => number;
  private readonly newId: () => string;

  constructor(private readonly o: AnalyticsOptions) {
    this.now = o.now ?? Date.now;
    this.newId = o.newId ?? (() => crypto.randomUUID());
    this.sessionId = this.newId();
  }

  track(event: string, properties: Record<string, unknown> = {}): void {
    if (this.screen && !NOT_ACTIONS.has(event)) {
      this.screen.actions.set(event, (this.screen.actions.get(event) ?? 0) + 1);
    }
    this.o.sink?.capture(event, {
      ...properties,
      platform: this.o.desktop ? 'desktop' : 'web',
      app_version: APP_VERSION,
      session_id: this.sessionId,
      timestamp: new Date(this.now()).toISOString(),
      user_id: this.userId,
    });
  }

  startSession(): void {
    this.sessionId = this.newId();
    this.sessionStart = this.now();
    this.track('session_start', { session_start_time: new Date(this.sessionStart).toISOString() });
  }

  resumeSession(): void {
    this.track('session_resume');
  }

  endSession(): void {
    const ms = this.now() - this.sessionStart;
    this.track('session_end', { session_duration_seconds: Math.round(ms / 1000), session_duration_ms: ms });
  }

  /** A route change: closes the previous screen, then reports the new one. */
  screenView(path: string): void {
    const name = screenName(path);
    const previous = this.screen?.name ?? null;
    if (this.screen) {
      const props: Record<string, unknown> = {
        screen_name: this.screen.name,
        time_on_screen_ms: this.now() - this.screen.since,
        actions_count: [...this.screen.actions.values()].reduce((a, b) => a + b, 0),
      };
      if (this.screen.actions.size) props.actions_summary = Object.fromEntries(this.screen.actions);
      if (this.screen.scrollDepth !== null) props.scroll_depth_pct = this.screen.scrollDepth;
      this.track('screen_exit', props);
    }
    this.screen = { name, since: this.now(), actions: new Map(), scrollDepth: null };
    this.track('screen_viewed', { screen_name: name, path, previous_screen: previous });
  }

  /** The page is being left (closed, reloaded or navigated away from). */
  pageLeave(path: string): void {
    this.track('$pageleave', { path });
  }

  reportScrollDepth(pct: number): void {
    if (this.screen) this.screen.scrollDepth = Math.max(this.screen.scrollDepth ?? 0, pct);
  }

  /** A signed-in user: from now on every event carries the id. */
  identify(user: { uid: string; email: string | null; displayName: string | null; provider: string }): void {
    const changed = this.userId !== user.uid;
    this.userId = user.uid;
    if (changed) void this.reloadFlags();
    this.o.sink?.identify(user.uid, { platform: this.o.desktop ? 'desktop' : 'web', email: user.email, name: user.displayName, provider: user.provider });
  }

  /**
   * The user's traits as the service knows them (the non-empty ones become the user's
   * properties); then the opening of the application is reported, once per session.
   */
  setUserTraits(user: { uid: string }, traits: Record<string, unknown>): void {
    if (this.userId !== user.uid) return; // another user signed in meanwhile
    const set = Object.fromEntries(Object.entries(traits).filter(([, v]) => v !== null && v !== undefined && v !== ''));
    if (Object.keys(set).length > 0) this.o.sink?.identify(user.uid, set);
    if (!this.appOpenedSent) {
      this.appOpenedSent = true;
      const props = { opened_at: new Date(this.now()).toISOString(), account_id: user.uid, logged_in: true };
      this.track('Application Opened', props);
      this.track('app_opened', props);
    }
  }

  reset(): void {
    const hadUser = this.userId !== null;
    this.userId = null;
    this.o.sink?.reset();
    if (hadUser) void this.reloadFlags();
  }

  /**
   * Asks the service for the flag set of the current user (or of the device before sign-in).
   * Only the answer to the latest request counts; a failure keeps the values read before.
   */
  async reloadFlags(): Promise<void> {
    const fetchFlags = this.o.flags;
    if (!this.o.sink || !fetchFlags) return;
    const request = ++this.flagRequest;
    try {
      const flags = await fetchFlags(this.userId ?? this.o.anonymousId ?? this.sessionId);
      if (request === this.flagRequest) this.setFlags(flags);
    } catch (err) {
      console.warn('[Analytics] Failed to load feature flags:', err instanceof Error ? err.message : err);
    }
  }

  /** The service reported a new flag set. */
  setFlags(flags: Record<string, unknown>): void {
    this.flags = new Map(Object.entries(flags));
    for (const l of [...this.flagListeners]) l();
  }

  /** Called whenever a new flag set arrives. */
  subscribeFlags(listener: () => void): () => void {
    this.flagListeners.add(listener);
    return () => this.flagListeners.delete(listener);
  }

  /** Off while analytics is not set up or the service has no value for the flag. */
  isFeatureEnabled(flag: string): boolean {
    if (!this.o.sink) return false;
    const v = this.flags.get(flag);
    return v === true || (typeof v === 'string' && v !== '' && v !== 'false');
  }
}

/** Reads the flag set from the analytics service's flags endpoint (settings: key and host). */
export function httpFlagFetcher(
  key: string,
  host: string,
  post: (url: string, body: string) => Promise<{ ok: boolean; status: number; json(): Promise<unknown> }>,
): FlagFetcher {
  const base = host.replace(/\/+$/, '');
  return async (distinctId) => {
    const res = await post(`${base}/flags/?v=2`, JSON.stringify({ api_key: key, distinct_id: distinctId }));
    if (!res.ok) throw new Error(`feature flags failed with status ${res.status}`);
    const body = (await res.json()) as { featureFlags?: unknown } | null;
    const flags = body?.featureFlags;
    if (!flags || typeof flags !== 'object' || Array.isArray(flags)) throw new Error('feature flags answer without a flag set');
    return flags as Record<string, unknown>;
  };
}

/** Local-storage key of the device's distinct id, used for events before sign-in. */
export const ANONYMOUS_ID_KEY = 'velkin-analytics-distinct-id';

/**
 * The device's distinct id from local storage, made and stored on first use so that it survives
 * reloads. It names the device, not a user, so sign-out leaves it in place. Without usable
 * storage the id lives as long as the page.
 */
export function storedAnonymousId(storage: Pick<Storage, 'getItem' | 'setItem'> | null, newId: () => string = () => crypto.randomUUID()): string {
  try {
    const kept = storage?.getItem(ANONYMOUS_ID_KEY);
    if (kept) return kept;
  } catch {
    // storage refused: fall through to a page-lived id
  }
  const id = newId();
  try {
    storage?.setItem(ANONYMOUS_ID_KEY, id);
  } catch {
    // quota or privacy mode: the id lasts for this page only
  }
  return id;
}

/**
 * Sends events to the analytics service's capture endpoint (settings: key and host), under the
 * signed-in user's id, else the device's anonymous id (else the session id).
 */
export function httpSink(key: string, host: string, send: (url: string, body: string) => void, anonymousId?: string): AnalyticsSink {
  const base = host.replace(/\/+$/, '');
  let distinctId: string | null = null;
  const post = (event: string, properties: Record<string, unknown>) =>
    send(`${base}/capture/`, JSON.stringify({ api_key: key, event, distinct_id: distinctId ?? anonymousId ?? properties.session_id, properties }));
  return {
    capture: post,
    identify(userId, properties) {
      distinctId = userId;
      post('$identify', { $set: properties });
    },
    reset() {
      distinctId = null;
    },
  };
}
