// The signed-in user's organisation (GET /api/v1/organization/current), kept in local storage
// for 5 minutes; when the request fails an older copy is used. A 404 means "no organisation".
import { NetworkRequester, NetworkRequesterError } from '../network/NetworkRequester';

export const ORG_CACHE_KEY = 'velkin-org-current-cache';
export const ORG_CACHE_MS = 5 * 60 * 1000;

type Cached = { fetchedAt: number; data: unknown };

function readCache(storage: Pick<Storage, 'getItem'>): Cached | null {
  try {
    const v = JSON.parse(storage.getItem(ORG_CACHE_KEY) ?? 'null') as unknown;
    if (v && typeof v === 'object' && typeof (v as Cached).fetchedAt === 'number' && 'data' in v) return v as Cached;
  } catch {
    // a damaged entry counts as none
  }
  return null;
}

function unwrap(body: unknown): unknown {
  if (body && typeof body === 'object' && 'data' in body) return (body as { data: unknown }).data ?? null;
  return body ?? null;
}

export async function currentOrganization(
  requester: NetworkRequester,
  storage: Pick<Storage, 'getItem' | 'setItem'>,
  now: number = Date.now(),
): Promise<unknown | null> {
  const cached = readCache(storage);
  if (cached && now - cached.fetchedAt >= 0 && now - cached.fetchedAt < ORG_CACHE_MS) return cached.data;
  const keep = (data: unknown) => {
    storage.setItem(ORG_CACHE_KEY, JSON.stringify({ fetchedAt: now, data }));
    return data;
  };
  try {
    const res = await requester.get('/api/v1/organization/current');
    return keep(unwrap(res.data));
  } catch (err) {
    if (err instanceof NetworkRequesterError && err.status === 404) return keep(null);
    console.warn('[Organization] Failed to load the current organization:', err instanceof Error ? err.message : err);
    return cached ? cached.data : null;
  }
}
