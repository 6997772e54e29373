import { isDesktop } from '../bridge';
import { getSettings } from '../settings/settings';
import { CrashReporter } from './crashReport';

let shared: CrashReporter | null = null;

/** The page's crash-report client (off without a report address in the settings). */
export function crashReporter(): CrashReporter {
  if (!shared) {
    const s = getSettings();
    shared = new CrashReporter({
      address: s.crashReportAddress,
      desktop: isDesktop(),
      buildId: s.buildId,
      version: s.clientVersion,
      send: (url, body) => {
        void fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, keepalive: true }).catch(() => {});
      },
    });
  }
  return shared;
}
