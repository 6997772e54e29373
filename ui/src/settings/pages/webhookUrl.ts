// Which webhook addresses the settings accept: https, or plain http only to this computer (a
// receiver being tried out locally), so that events never travel unencrypted over a network.

export function isLoopbackHost(hostname: string): boolean {
  const h = hostname.toLowerCase();
  return h === 'localhost' || h.endsWith('.localhost') || h === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

export const MAX_WEBHOOK_URL = 2048;

/** What is wrong with a webhook address, or null when it is acceptable. */
export function webhookUrlProblem(value: string): string | null {
  const v = value.trim();
  if (!v) return 'Enter the address Velkin should send events to';
  if (v.length > MAX_WEBHOOK_URL) return `Keep the address under ${MAX_WEBHOOK_URL + 1} characters`;
  let url: URL;
  try {
    url = new URL(v);
  } catch {
    return 'Enter a full address, like https://example.com/velkin-events';
  }
  if (url.protocol === 'https:') return url.hostname ? null : 'Enter a full address, like https://example.com/velkin-events';
  if (url.protocol === 'http:') return isLoopbackHost(url.hostname) ? null : 'Use an https address (http only works for localhost)';
  return 'Use an https address (http only works for localhost)';
}
