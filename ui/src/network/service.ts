// The one shared NetworkRequester of the interface, configured from the settings.
import { APP_VERSION, getSettings } from '../settings/settings';
import { isDesktop } from '../bridge';
import { desktopTransport } from './desktopTransport';
import { NetworkRequester, fetchTransport } from './NetworkRequester';
import { analytics } from '../analytics/shared';
import { demoMode } from '../demo/shared';
import { sampleAnswer } from '../demo/sampleData';

let shared: NetworkRequester | null = null;

export function api(): NetworkRequester {
  if (!shared) {
    const s = getSettings();
    shared = new NetworkRequester({
      baseUrl: s.serviceBaseUrl,
      clientVersion: s.clientVersion || APP_VERSION,
      buildId: s.buildId,
      transport: isDesktop() ? desktopTransport : fetchTransport,
      report: (event, details) => analytics().track(event, details),
      demo: { active: () => demoMode().active(), answer: sampleAnswer },
    });
  }
  return shared;
}
