// What the settings pages share for talking to the service: reading answers defensively, loading
// them through the cache of service answers (key: method and path), and running a change with its
// failure turned into the text the page shows while the data already on screen stays.
import { useCallback, useRef, useState } from 'react';
import { DEMO_BLOCKED_WRITE, NetworkRequesterError, type NetworkRequester } from '../../network/NetworkRequester';
import { friendlyErrorText } from '../../network/friendlyError';
import { api } from '../../network/service';
import { useServiceAnswer } from '../../network/serviceAnswers';
import { toast } from '../../toasts/toastStore';

export type Fields = Record<string, unknown>;
export type Reader<T> = (raw: Fields) => T | null;

/** The answer's `data` when it comes in the service's envelope, else the answer itself. */
export function unwrapData(body: unknown): unknown {
  if (body && typeof body === 'object' && !Array.isArray(body) && 'data' in body) return (body as { data: unknown }).data;
  return body;
}

/** The entries of a list answer that `read` accepts; anything but a list reads as empty. */
export function readList<T>(body: unknown, read: Reader<T>): T[] {
  const data = unwrapData(body);
  if (!Array.isArray(data)) return [];
  return data.flatMap((raw) => {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return [];
    const item = read(raw as Fields);
    return item === null ? [] : [item];
  });
}

export const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Entries that have an `id`, a `name` and optionally a `description` (templates, models). */
export interface Choice {
  id: string;
  name: string;
  description: string | null;
}
export const readChoice: Reader<Choice> = (r) => {
  const id = text(r.id) ?? text(r.code);
  const name = text(r.name);
  return id && name ? { id, name, description: text(r.description) } : null;
};

export const DEMO_CHANGE_TEXT = 'Demo mode does not save changes. Switch it off on the General page to change your settings.';

/**
 * The text a settings page shows for a failed call: the service's own reason when it refused the
 * input (400, 409), what demo mode means when it refused a change, otherwise the friendly text of
 * the failure.
 */
export function failureText(err: unknown, fallback: string): string {
  if (err instanceof NetworkRequesterError && err.status === 501 && unwrapReason(err.data) === DEMO_BLOCKED_WRITE) return DEMO_CHANGE_TEXT;
  if (err instanceof NetworkRequesterError && (err.status === 400 || err.status === 409)) {
    const reason = unwrapReason(err.data);
    if (reason) return reason[0].toUpperCase() + reason.slice(1);
  }
  return friendlyErrorText(err, fallback);
}

function unwrapReason(data: unknown): string | null {
  if (!data || typeof data !== 'object') return null;
  const reason = (data as { error?: unknown; message?: unknown }).error ?? (data as { message?: unknown }).message;
  return typeof reason === 'string' && reason.trim() ? reason.trim() : null;
}

export function useRequester(given?: NetworkRequester): NetworkRequester {
  return given ?? api();
}

/** A list from the service (null path: nothing to ask yet), shared through the answer cache. */
export function useServiceList<T>(requester: NetworkRequester, path: string | null, read: Reader<T>) {
  return useServiceAnswer<T[]>(path && `GET ${path}`, async () => readList((await requester.get(path!)).data, read));
}

/** One record from the service, read by `read` from the unwrapped answer. */
export function useServiceRecord<T>(requester: NetworkRequester, path: string | null, read: (data: unknown) => T) {
  return useServiceAnswer<T>(path && `GET ${path}`, async () => read(unwrapData((await requester.get(path!)).data)));
}

export interface Action {
  /** The failure of the last change, as shown to the user (null: none). */
  error: string | null;
  /** Which change runs now (null: none). */
  busy: string | null;
  /** Runs a change; true when it succeeded. Only one change runs at a time. */
  run(id: string, change: () => Promise<unknown>, failure: string, success?: string): Promise<boolean>;
  clearError(): void;
}

export function useAction(): Action {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(async (id: string, change: () => Promise<unknown>, failure: string, success?: string) => {
    if (running.current) return false;
    running.current = true;
    setBusy(id);
    setError(null);
    try {
      await change();
      if (success) toast.success(success);
      return true;
    } catch (err) {
      setError(failureText(err, failure));
      return false;
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);
  const clearError = useCallback(() => setError(null), []);
  return { error, busy, run, clearError };
}

/** A date and time of the service (ISO text) as the user reads it; "" when there is none. */
export function formatDate(iso: string | null): string {
  if (!iso) return '';
  const t = Date.parse(iso);
  return Number.isNaN(t) ? '' : new Date(t).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}
