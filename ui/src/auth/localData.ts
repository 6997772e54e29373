// What the interface keeps per user in the web view's storage, and its removal at sign-out or
// when another user signs in.

export const USER_STORAGE_KEYS = [
  'velkin-auto-check-updates',
  'velkin-meeting-detection-enabled',
  'velkin-meeting-detection-muted-platforms',
  'velkin-meeting-auto-record-enabled',
  'velkin-muted-apps',
  'pendingInviteToken',
  'pendingInviteTokenExpiresAt',
  'velkin-sidebar-collapsed',
  'velkin-ask-velkin-tool-debug',
  'velkin-ask-velkin-sidebar-collapsed',
  'velkin-org-current-cache',
];
export const USER_STORAGE_PREFIXES = ['velkin_ephemeral_chat_', 'velkin:speakers:'];

export function clearUserStorage(local: Storage, session: Storage): void {
  for (const key of USER_STORAGE_KEYS) local.removeItem(key);
  const prefixed: string[] = [];
  for (let i = 0; i < local.length; i++) {
    const key = local.key(i);
    if (key && USER_STORAGE_PREFIXES.some((p) => key.startsWith(p))) prefixed.push(key);
  }
  for (const key of prefixed) local.removeItem(key);
  session.clear();
}

export const INVITE_TTL_MS = 24 * 60 * 60 * 1000;

export function storePendingInvite(local: Storage, token: string, now: number): void {
  local.setItem('pendingInviteToken', token);
  local.setItem('pendingInviteTokenExpiresAt', String(now + INVITE_TTL_MS));
}

/** The stored invitation while it is valid; an expired or half-present pair is removed. */
export function restorePendingInvite(local: Storage, now: number): string | null {
  const token = local.getItem('pendingInviteToken');
  const expires = local.getItem('pendingInviteTokenExpiresAt');
  if (token && expires && Number(expires) > now) return token;
  local.removeItem('pendingInviteToken');
  local.removeItem('pendingInviteTokenExpiresAt');
  return null;
}

export function clearPendingInvite(local: Storage): void {
  local.removeItem('pendingInviteToken');
  local.removeItem('pendingInviteTokenExpiresAt');
}

/**
 * The invitation token of an address (query key inviteid or inviteId), if any; also in the query
 * of a route kept in the fragment ("index.html#/login?inviteId=…" inside the desktop program).
 */
export function inviteTokenOf(address: string): string | null {
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return null;
  }
  const read = (q: URLSearchParams) => q.get('inviteid') || q.get('inviteId') || null;
  const inFragment = u.hash.indexOf('?');
  return read(u.searchParams) ?? (inFragment >= 0 ? read(new URLSearchParams(u.hash.slice(inFragment + 1))) : null);
}
