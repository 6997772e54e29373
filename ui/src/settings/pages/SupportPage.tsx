// Settings "Support": help and contact addresses (a setting of the build), opened in the system
// browser or mail program, and on the desktop the program's debug information to paste into a
// support request.
import { useState } from 'react';
import { errorText, invoke, isDesktop } from '../../bridge';
import { getSettings } from '../../settings/settings';
import { openExternal } from '../../shared/openExternal';
import { toast } from '../../toasts/toastStore';
import { copyText } from './copyText';
import { ErrorNotice } from './SettingsList';

/** The configured links that may be opened: web pages and mail addresses only. */
export function supportLinks(links: Record<string, string>): { label: string; url: string }[] {
  return Object.entries(links)
    .filter(([label, url]) => label.trim() && /^(https?:\/\/|mailto:)/i.test(url.trim()))
    .map(([label, url]) => ({ label: label.trim(), url: url.trim() }));
}

/** The core's debug information as lines of text, the interface's own version and build added. */
export function debugInfoText(info: unknown, interfaceVersion: string, buildId: string): string {
  const lines: string[] = [];
  if (info && typeof info === 'object' && !Array.isArray(info)) {
    for (const [key, value] of Object.entries(info as Record<string, unknown>)) lines.push(`${key}: ${typeof value === 'string' ? value : JSON.stringify(value)}`);
  }
  lines.push(`interface: ${interfaceVersion}${buildId ? ` (${buildId})` : ''}`);
  return lines.join('\n');
}

export function SupportPage({ links }: { links?: Record<string, string> }) {
  const settings = getSettings();
  const entries = supportLinks(links ?? settings.supportLinks);
  const [debug, setDebug] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const open = async (url: string) => {
    setProblem(null);
    try {
      await openExternal(url);
    } catch (err) {
      setProblem(`Could not open ${url}: ${errorText(err)}`);
    }
  };

  const copyDebugInfo = async () => {
    setBusy(true);
    setProblem(null);
    try {
      const info = debugInfoText(await invoke('get_debug_info'), settings.clientVersion, settings.buildId);
      setDebug(info);
      try {
        await copyText(info);
        toast.success('Debug info copied');
      } catch {
        setProblem('Could not copy to the clipboard. Select the text below and copy it yourself.');
      }
    } catch (err) {
      setProblem(`Could not read the debug info: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack" data-testid="support-settings">
      <h1>Support</h1>
      <p className="muted">Questions, problems or ideas? We are glad to help.</p>
      <ErrorNotice text={problem} />
      {entries.length > 0 ? (
        <ul className="settings-items" aria-label="Help and contact">
          {entries.map((l) => (
            <li key={l.label} className="card settings-item">
              <span className="grow">
                <strong>{l.label}</strong>
                <span className="muted settings-block">{l.url.replace(/^mailto:/i, '')}</span>
              </span>
              <button type="button" onClick={() => void open(l.url)}>
                Open
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">No help addresses are set up for this version of Velkin.</p>
      )}
      {isDesktop() && (
        <section className="stack">
          <h2>Debug information</h2>
          <p className="muted">Add this to a support request so we can see which version and system you use.</p>
          <div>
            <button type="button" onClick={() => void copyDebugInfo()} disabled={busy}>
              {busy ? 'Reading…' : 'Copy debug info'}
            </button>
          </div>
          {debug && (
            <pre className="settings-debug" data-testid="debug-info">
              {debug}
            </pre>
          )}
        </section>
      )}
    </div>
  );
}
