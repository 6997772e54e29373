// The page's demonstration mode, from the settings, the local storage and the feature flag.
import { useSyncExternalStore } from 'react';
import { analytics } from '../analytics/shared';
import { getSettings } from '../settings/settings';
import { DEMO_MODE_FLAG, DemoMode } from './demoMode';

let shared: DemoMode | null = null;

export function demoMode(): DemoMode {
  if (!shared) {
    const a = analytics();
    const d = new DemoMode({ storage: window.localStorage, designated: getSettings().demoAccountEmail, flagOn: () => a.isFeatureEnabled(DEMO_MODE_FLAG) });
    a.subscribeFlags(() => d.notify());
    shared = d;
  }
  return shared;
}

/** For tests: replaces the page's demonstration mode (null makes a new one). */
export function setDemoModeForTests(d: DemoMode | null): void {
  shared = d;
}

/** { offered, active } for a page; re-renders when either changes. */
export function useDemoMode(): { offered: boolean; active: boolean } {
  const d = demoMode();
  const offered = useSyncExternalStore((cb) => d.subscribe(cb), () => d.offered());
  const active = useSyncExternalStore((cb) => d.subscribe(cb), () => d.active());
  return { offered, active };
}
