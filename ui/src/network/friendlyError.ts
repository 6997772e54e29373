// Turns a failure (of a service call or a local operation) into the text a page shows.

const NETWORK_PATTERNS: RegExp[] = [
  /dns error/i,
  /failed to lookup/i,
  /connection (refused|reset|closed|error|timed out)/i,
  /tcp connect error/i,
  /network request failed/i,
  /failed to fetch/i,
  /error sending request/i,
  /ERR_NETWORK/i,
  /ERR_INTERNET_DISCONNECTED/i,
  /ERR_NAME_NOT_RESOLVED/i,
  /ERR_CONNECTION_REFUSED/i,
  /ERR_CONNECTION_RESET/i,
  /ENOTFOUND/i,
  /ECONNREFUSED/i,
  /ECONNRESET/i,
  /ETIMEDOUT/i,
  /ENETUNREACH/i,
  /net::ERR_/i,
  /fetch failed/i,
  /load failed/i,
  /Could not connect/i,
  /unable to connect/i,
  /cannot connect/i,
  /no internet/i,
  /offline/i,
];

const STORAGE_PATTERNS: RegExp[] = [
  /sqlite/i,
  /database is locked/i,
  /database disk image/i,
  /no such table/i,
  /unable to open database/i,
  /Error returned from database/i,
];

export const OFFLINE_TEXT = 'You appear to be offline. Check your internet connection and try again.';
export const CANNOT_CONNECT_TEXT = "We couldn't connect. Check your internet connection or try a different network.";
export const STORAGE_TEXT = 'A local storage error occurred. Please restart the app and try again.';

const STATUS_TEXTS: [(s: number) => boolean, string][] = [
  [(s) => s === 401, 'Your session has expired. Please sign in again.'],
  [(s) => s === 403, "You don't have permission to access this resource."],
  [(s) => s === 404, 'The requested resource was not found.'],
  [(s) => s >= 500, 'The server encountered an error. Please try again later.'],
];

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

/** Removes addresses and request prefixes that mean nothing to a user. */
export function cleanErrorMessage(message: string): string {
  return message
    .replace(/^\s*Network request failed:\s*/i, '')
    .replace(/\(\s*https?:\/\/[^\s)]*\bs3\b[^\s)]*amazonaws\.com[^)]*\)/gi, 'to S3')
    .replace(/\(\s*https?:\/\/[^)]*\)/gi, '')
    .replace(/https?:\/\/\S+/gi, '')
    .replace(/^\s*(GET|POST|PUT|PATCH|DELETE)\s+\S+/, '');
}

export function friendlyErrorText(failure: unknown, fallback?: string): string {
  if (failure === null || failure === undefined) return fallback || 'Something went wrong. Please try again.';
  const message = messageOf(failure);
  if (NETWORK_PATTERNS.some((p) => p.test(message))) return isOffline() ? OFFLINE_TEXT : CANNOT_CONNECT_TEXT;
  if (STORAGE_PATTERNS.some((p) => p.test(message))) return STORAGE_TEXT;
  const cleaned = cleanErrorMessage(message);
  const status = /failed with status\s+(\d+)/i.exec(cleaned);
  if (status) {
    const code = Number(status[1]);
    const hit = STATUS_TEXTS.find(([test]) => test(code));
    if (hit) return hit[1];
  }
  const collapsed = cleaned.replace(/\s+/g, ' ').trim();
  if (!collapsed) return 'Something went wrong';
  return collapsed[0].toUpperCase() + collapsed.slice(1);
}
