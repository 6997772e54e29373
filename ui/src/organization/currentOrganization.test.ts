import { describe, expect, it, vi } from 'vitest';
import { NetworkRequester } from '../network/NetworkRequester';
import { ORG_CACHE_KEY, ORG_CACHE_MS, currentOrganization } from './currentOrganization';

const NOW = 1_800_000_000_000;
const ORG = { id: 'o1', name: 'Team' };

function setup(status: number, stored?: string) {
  const m = new Map<string, string>();
  if (stored !== undefined) m.set(ORG_CACHE_KEY, stored);
  const storage = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
  const transport = vi.fn(async () => ({ status, headers: {}, text: async () => JSON.stringify(status === 200 ? { success: true, data: ORG } : { error: 'x' }) }));
  return { storage, transport, stored: () => JSON.parse(m.get(ORG_CACHE_KEY) ?? 'null') };
}

const entry = (ageMs: number, data: unknown) => JSON.stringify({ fetchedAt: NOW - ageMs, data });

describe('current organization', () => {
  it.each([
    ['nothing kept: asks and keeps the answer', 200, undefined, ORG, true, { fetchedAt: NOW, data: ORG }],
    ['a fresh copy is used without asking', 500, entry(ORG_CACHE_MS - 1, { id: 'old' }), { id: 'old' }, false, { fetchedAt: NOW - ORG_CACHE_MS + 1, data: { id: 'old' } }],
    ['a copy of 5 minutes is asked again', 200, entry(ORG_CACHE_MS, { id: 'old' }), ORG, true, { fetchedAt: NOW, data: ORG }],
    ['404 means no organisation, kept as such', 404, entry(ORG_CACHE_MS * 2, ORG), null, true, { fetchedAt: NOW, data: null }],
    ['a failure falls back to an older copy', 500, entry(ORG_CACHE_MS * 10, { id: 'old' }), { id: 'old' }, true, { fetchedAt: NOW - ORG_CACHE_MS * 10, data: { id: 'old' } }],
    ['a failure without a copy is none', 500, undefined, null, true, null],
    ['a damaged entry counts as none', 200, '{oops', ORG, true, { fetchedAt: NOW, data: ORG }],
  ])('%s', async (_what, status, stored, expected, asked, kept) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(status, stored);
    await expect(currentOrganization(new NetworkRequester({ baseUrl: 'http://svc.test', clientVersion: '0.3.77', buildId: '', transport: t.transport }), t.storage, NOW)).resolves.toEqual(expected);
    expect(t.transport.mock.calls.length > 0).toBe(asked);
    expect(t.stored()).toEqual(kept);
  });
});
