// The page's analytics client, set up from the settings (no key: events are dropped).
import { isDesktop } from '../bridge';
import { getSettings } from '../settings/settings';
import { Analytics, httpSink } from './analytics';

let shared: Analytics | null = null;

export function analytics(): Analytics {
  if (!shared) {
    const s = getSettings();
    const sink =
      s.analyticsKey && s.analyticsHost
        ? httpSink(s.analyticsKey, s.analyticsHost, (url, body) => {
            void fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, keepalive: true }).catch(() => {});
          })
        : null;
    shared = new Analytics({ sink, desktop: isDesktop() });
  }
  return shared;
}
