// The page that offers the desktop application for download (browser deployment): one entry per
// platform, the visitor's own platform first. Addresses are settings.
import { getSettings } from '../settings/settings';

export type DownloadPlatform = 'windows' | 'macos';

export const DOWNLOAD_ENTRIES: { platform: DownloadPlatform; label: string; detail: string }[] = [
  { platform: 'windows', label: 'Velkin for Windows', detail: 'Windows 10 or later, 64-bit' },
  { platform: 'macos', label: 'Velkin for macOS', detail: 'macOS 12 or later' },
];

/** The visitor's platform from the browser's platform hint or user agent; null when neither names one. */
export function visitorPlatform(platformHint: string, userAgent: string): DownloadPlatform | null {
  const text = `${platformHint} ${userAgent}`.toLowerCase();
  if (/iphone|ipad|android/.test(text)) return null;
  if (/mac|darwin/.test(text)) return 'macos';
  if (text.includes('win')) return 'windows';
  return null;
}

/** The entries with the visitor's platform first, the others in their usual order. */
export function orderedEntries(first: DownloadPlatform | null) {
  return [...DOWNLOAD_ENTRIES].sort((a, b) => Number(b.platform === first) - Number(a.platform === first));
}

export function DownloadPage() {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const first = visitorPlatform(nav.userAgentData?.platform ?? nav.platform ?? '', nav.userAgent ?? '');
  const urls = getSettings().downloadUrls;
  return (
    <main className="centered" data-testid="download-page">
      <h1>Download Velkin</h1>
      {orderedEntries(first).map((e) => (
        <div key={e.platform} className="card">
          <div className="grow">
            <strong>{e.label}</strong>
            <div className="muted">{e.detail}</div>
          </div>
          {urls[e.platform] ? (
            <a className="button primary" href={urls[e.platform]} rel="noopener noreferrer">
              Download
            </a>
          ) : (
            <span className="muted">Coming soon</span>
          )}
        </div>
      ))}
    </main>
  );
}
