// The page's analytics client, set up from the settings (no key: events are dropped and every
// feature flag is off).
import { useSyncExternalStore } from 'react';
import { isDesktop } from '../bridge';
import { getSettings } from '../settings/settings';
import { Analytics, httpFlagFetcher, httpSink } from './analytics';

let shared: Analytics | null = null;

export function analytics(): Analytics {
  if (!shared) {
    const s = getSettings();
    const on = Boolean(s.analyticsKey && s.analyticsHost);
    const sink = on
      ? httpSink(s.analyticsKey, s.analyticsHost, (url, body) => {
          void fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, keepalive: true }).catch(() => {});
        })
      : null;
    const flags = on
      ? httpFlagFetcher(s.analyticsKey, s.analyticsHost, (url, body) =>
          fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body }),
        )
      : null;
    shared = new Analytics({ sink, flags, desktop: isDesktop() });
  }
  return shared;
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
