// The product-analytics service as the pages use it: event capture and feature flags. Flags are
// answered per distinct id (the signed-in user's id, or before sign-in the device's anonymous id):
// the stand-in's default set (STANDIN_FEATURE_FLAGS, a JSON object) with the values set for that
// id through /standin/feature-flags laid over it.
import { json, type Router } from './http.ts';

export interface AnalyticsState {
  /** The project key the pages must send (their VITE_VELKIN_ANALYTICS_KEY). */
  key: string;
  defaults: Record<string, unknown>;
  byDistinctId: Map<string, Record<string, unknown>>;
  /** Captured events, newest last (kept for inspection, at most 1000). */
  events: { event: string; distinctId: string; properties: Record<string, unknown> }[];
}

const MAX_EVENTS = 1000;

export function parseFlagDefaults(raw: string | undefined): Record<string, unknown> {
  if (!raw) return {};
  try {
    const v = JSON.parse(raw) as unknown;
    if (v && typeof v === 'object' && !Array.isArray(v)) return v as Record<string, unknown>;
  } catch {
    // a malformed value means no defaults
  }
  return {};
}

export function flagsFor(a: AnalyticsState, distinctId: string): Record<string, unknown> {
  return { ...a.defaults, ...(a.byDistinctId.get(distinctId) ?? {}) };
}

export function analyticsRoutes(router: Router, a: AnalyticsState): void {
  const keyOk = (body: Record<string, unknown>) => body.api_key === a.key;

  router.on('POST', '/capture/', (req) => {
    if (!keyOk(req.body)) return json(401, { error: 'Invalid project key' });
    const event = typeof req.body.event === 'string' ? req.body.event : '';
    if (!event) return json(400, { error: 'event is required' });
    const properties = req.body.properties && typeof req.body.properties === 'object' ? (req.body.properties as Record<string, unknown>) : {};
    a.events.push({ event, distinctId: String(req.body.distinct_id ?? ''), properties });
    if (a.events.length > MAX_EVENTS) a.events.splice(0, a.events.length - MAX_EVENTS);
    return json(200, { status: 1 });
  });

  router.on('POST', '/flags/', (req) => {
    if (!keyOk(req.body)) return json(401, { error: 'Invalid project key' });
    const distinctId = typeof req.body.distinct_id === 'string' ? req.body.distinct_id : '';
    if (!distinctId) return json(400, { error: 'distinct_id is required' });
    return json(200, { featureFlags: flagsFor(a, distinctId), errorsWhileComputingFlags: false });
  });

  // Stand-in only: set flags for one distinct id (or, without one, the defaults for everybody).
  router.on('POST', '/standin/feature-flags', (req) => {
    const flags = req.body.flags;
    if (!flags || typeof flags !== 'object' || Array.isArray(flags)) return json(400, { error: 'flags must be an object' });
    const id = typeof req.body.distinct_id === 'string' ? req.body.distinct_id : '';
    if (id) a.byDistinctId.set(id, { ...(a.byDistinctId.get(id) ?? {}), ...(flags as Record<string, unknown>) });
    else a.defaults = { ...a.defaults, ...(flags as Record<string, unknown>) };
    return json(200, { success: true });
  });

  router.on('GET', '/standin/events', () => json(200, { events: a.events }));
}
