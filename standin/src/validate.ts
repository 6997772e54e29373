// Small readers for query and body fields shared by the chat, task and calendar roads: each
// returns the value or an error text for a 400 answer.

/** A whole number from the query within [min, max], `fallback` when absent. */
export function intParam(query: URLSearchParams, name: string, fallback: number, min: number, max: number): number | string {
  const raw = query.get(name);
  if (raw === null || raw === '') return fallback;
  const n = /^\d+$/.test(raw) ? Number(raw) : NaN;
  if (!Number.isSafeInteger(n) || n < min || n > max) return `${name} must be a whole number from ${min} to ${max}`;
  return n;
}

/** limit and offset of a list call. */
export function pageParams(query: URLSearchParams, fallbackLimit: number, maxLimit: number): { limit: number; offset: number } | string {
  const limit = intParam(query, 'limit', fallbackLimit, 1, maxLimit);
  if (typeof limit === 'string') return limit;
  const offset = intParam(query, 'offset', 0, 0, Number.MAX_SAFE_INTEGER);
  if (typeof offset === 'string') return 'offset must be a whole number of at least 0';
  return { limit, offset };
}

const ISO_TIME = /^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?)?$/;

/** Milliseconds of an ISO 8601 date or time text; a time without a zone counts as UTC. */
export function isoMs(v: unknown): number | null {
  if (typeof v !== 'string' || !ISO_TIME.test(v.trim())) return null;
  let text = v.trim().replace(' ', 'T');
  if (text.length > 10 && !/(Z|[+-]\d{2}:?\d{2})$/.test(text)) text += 'Z';
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

export const isText = (v: unknown): v is string => typeof v === 'string';
export const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
export const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A list of 1..max non-empty texts, without repeats. */
export function idList(v: unknown, name: string, max: number): string[] | string {
  if (!Array.isArray(v) || v.length === 0 || v.length > max || !v.every(nonEmptyText)) return `${name} must be a list of 1 to ${max} ids`;
  return [...new Set(v as string[])];
}

export const iso = (ms: number) => new Date(ms).toISOString();
