// The page's analytics client, set up from the settings (no key: events are dropped and every
// feature flag is off). The entry scripts of the main page, the overlay and the popup set it up
// as they load, before their own code runs; the notification card has none.
import { useSyncExternalStore } from 'react';
import { isDesktop } from '../bridge';
import { getSettings } from '../settings/settings';
import { Analytics, httpFlagFetcher, httpSink, storedAnonymousId } from './analytics';

let shared: Analytics | null = null;
let pageLeaveWatched = false;

export function analytics(): Analytics {
  if (!shared) {
    const s = getSettings();
    const on = Boolean(s.analyticsKey && s.analyticsHost);
    const anonymousId = on ? storedAnonymousId(pageStorage()) : undefined;
    const sink = on
      ? httpSink(
          s.analyticsKey,
          s.analyticsHost,
          (url, body) => {
            void fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, keepalive: true }).catch(() => {});
          },
          anonymousId,
        )
      : null;
    const flags = on
      ? httpFlagFetcher(s.analyticsKey, s.analyticsHost, (url, body) =>
          fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body }),
        )
      : null;
    shared = new Analytics({ sink, flags, desktop: isDesktop(), anonymousId });
    if (!pageLeaveWatched && typeof window !== 'undefined') {
      pageLeaveWatched = true;
      window.addEventListener('pagehide', () => shared?.pageLeave(currentPath(window.location)));
    }
  }
  return shared;
}

/** The page's route: the fragment's route under the hash router, else the address path. */
export function currentPath(location: Pick<Location, 'pathname' | 'hash'>): string {
  if (location.hash.startsWith('#/')) return location.hash.slice(1).split('?')[0];
  return location.pathname;
}

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** For tests: replaces the page's analytics client (null makes a new one from the settings). */
export function setAnalyticsForTests(a: Analytics | null): void {
  shared = a;
}

/** Whether a feature flag is on; re-renders when the service reports a new flag set. */
export function useFeatureFlag(flag: string): boolean {
  const a = analytics();
  return useSyncExternalStore(
    (cb) => a.subscribeFlags(cb),
    () => a.isFeatureEnabled(flag),
  );
}
