// The interface's cache of service answers: pages ask for an answer by key (method, path and
// query), share one request per key, and keep showing the last answer while a new one loads.
// Sign-out and a user switch clear it; an accepted invitation refreshes every answer on screen,
// since the user may now see an organisation's data.
//
// Outside the desktop program the answers are also kept in the browser's own cache database, so
// a reload shows the last answers at once; that database is emptied with the rest of the user's
// data.
import { useCallback, useEffect, useRef, useSyncExternalStore } from 'react';

export interface AnswerState<T> {
  data: T | undefined;
  error: unknown;
  loading: boolean;
}

/** A place that keeps answers across reloads. */
export interface PersistentAnswers {
  read(key: string): Promise<unknown>;
  write(key: string, data: unknown): Promise<void>;
  clear(): Promise<void>;
}

interface Entry {
  state: AnswerState<unknown>;
  fetch: (() => Promise<unknown>) | null;
  inflight: Promise<unknown> | null;
  listeners: Set<() => void>;
}

const EMPTY: AnswerState<never> = Object.freeze({ data: undefined, error: undefined, loading: false });

export class ServiceAnswers {
  private readonly entries = new Map<string, Entry>();
  /** Bumped by clear(): an answer that arrives for an older epoch is dropped, so nothing asked
   *  for before a sign-out can reappear after it. */
  private epoch = 0;

  constructor(private persistent: PersistentAnswers | null = null) {}

  setPersistent(persistent: PersistentAnswers | null): void {
    this.persistent = persistent;
  }

  state<T>(key: string): AnswerState<T> {
    return (this.entries.get(key)?.state as AnswerState<T>) ?? EMPTY;
  }

  subscribe(key: string, fn: () => void): () => void {
    const e = this.entry(key);
    e.listeners.add(fn);
    return () => {
      e.listeners.delete(fn);
    };
  }

  /** The answer for `key`: one request at a time per key; `force` asks again even when known. */
  load<T>(key: string, fetch: () => Promise<T>, force = false): Promise<T> {
    const e = this.entry(key);
    e.fetch = fetch;
    if (e.inflight) return e.inflight as Promise<T>;
    if (!force && e.state.data !== undefined && !e.state.error) return Promise.resolve(e.state.data as T);
    const epoch = this.epoch;
    this.update(e, { ...e.state, loading: true });
    if (e.state.data === undefined && this.persistent) void this.restore(key, e, epoch);
    const run = (async () => {
      try {
        const data = await fetch();
        if (epoch === this.epoch) {
          this.update(e, { data, error: undefined, loading: false });
          this.persistent?.write(key, data).catch(() => {});
        }
        return data;
      } catch (error) {
        // The last answer stays on screen next to the failure.
        if (epoch === this.epoch) this.update(e, { data: e.state.data, error, loading: false });
        throw error;
      }
    })();
    e.inflight = run;
    const settled = () => {
      if (e.inflight === run) e.inflight = null;
    };
    run.then(settled, settled);
    return run;
  }

  /** Asks again for every answer a page is showing; answers nobody shows are forgotten. */
  async refreshAll(): Promise<void> {
    const pending: Promise<unknown>[] = [];
    for (const [key, e] of [...this.entries]) {
      if (e.listeners.size === 0) {
        this.entries.delete(key);
      } else if (e.fetch) {
        const fetch = e.fetch;
        e.inflight = null;
        pending.push(this.load(key, fetch, true).catch(() => {}));
      }
    }
    await Promise.all(pending);
  }

  /** Forgets every answer (sign-out, another user). */
  clear(): void {
    this.epoch += 1;
    for (const e of this.entries.values()) {
      e.inflight = null;
      e.fetch = null;
      this.update(e, EMPTY);
    }
    this.entries.clear();
  }

  /** Empties the persistent copy (the answers in memory go with clear()). */
  async emptyCacheDatabase(): Promise<void> {
    await this.persistent?.clear();
  }

  private entry(key: string): Entry {
    let e = this.entries.get(key);
    if (!e) {
      e = { state: EMPTY, fetch: null, inflight: null, listeners: new Set() };
      this.entries.set(key, e);
    }
    return e;
  }

  private update(e: Entry, state: AnswerState<unknown>): void {
    e.state = state;
    for (const l of [...e.listeners]) l();
  }

  private async restore(key: string, e: Entry, epoch: number): Promise<void> {
    try {
      const data = await this.persistent!.read(key);
      if (data !== undefined && epoch === this.epoch && e.state.data === undefined && e.state.loading)
        this.update(e, { ...e.state, data });
    } catch {
      // A broken cache database only costs the head start.
    }
  }
}

let shared: ServiceAnswers | null = null;

export function serviceAnswers(): ServiceAnswers {
  shared ??= new ServiceAnswers();
  return shared;
}

export function setServiceAnswersForTests(answers: ServiceAnswers | null): void {
  shared = answers;
}

/**
 * The answer for `key` (null: nothing to ask yet), loaded on first use and shared by every page
 * that asks with the same key. `reload` asks the service again.
 */
export function useServiceAnswer<T>(
  key: string | null,
  fetch: () => Promise<T>,
): AnswerState<T> & { reload: () => Promise<T | undefined> } {
  const answers = serviceAnswers();
  // The newest closure is used for every request; the key names what it asks for.
  const latest = useRef(fetch);
  latest.current = fetch;
  const state = useSyncExternalStore(
    useCallback((cb: () => void) => (key ? answers.subscribe(key, cb) : () => {}), [answers, key]),
    () => (key ? answers.state<T>(key) : (EMPTY as AnswerState<T>)),
  );
  const needsLoad = key !== null && state.data === undefined && !state.loading && state.error === undefined;
  useEffect(() => {
    if (needsLoad) answers.load(key, () => latest.current()).catch(() => {});
  }, [answers, key, needsLoad]);
  const reload = useCallback(
    () => (key ? answers.load(key, () => latest.current(), true).catch(() => undefined) : Promise.resolve(undefined)),
    [answers, key],
  );
  return { ...state, reload };
}
