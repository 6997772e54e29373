// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { ServiceAnswers, setServiceAnswersForTests, useServiceAnswer } from './serviceAnswers';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function deferred<T,>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

describe('the cache of service answers', () => {
  it('asks once for concurrent requests of one key and reuses the answer', async () => {
    const a = new ServiceAnswers();
    let asked = 0;
    const d = deferred<string>();
    const fetch = () => (++asked, d.promise);
    const both = Promise.all([a.load('k', fetch), a.load('k', fetch)]);
    d.resolve('x');
    expect(await both).toEqual(['x', 'x']);
    expect(await a.load('k', fetch)).toBe('x');
    expect(asked).toBe(1);
    expect(await a.load('k', async () => 'y', true)).toBe('y');
  });

  it('keeps the last answer next to a failure', async () => {
    const a = new ServiceAnswers();
    await a.load('k', async () => 'old');
    await expect(a.load('k', async () => Promise.reject(new Error('down')), true)).rejects.toThrow('down');
    expect(a.state('k')).toMatchObject({ data: 'old', loading: false, error: new Error('down') });
  });

  it('drops an answer that arrives after a clear (another user may be signed in by then)', async () => {
    const a = new ServiceAnswers();
    const d = deferred<string>();
    const late = a.load('k', () => d.promise);
    a.clear();
    d.resolve('previous user');
    await late;
    expect(a.state('k').data).toBeUndefined();
    expect(await a.load('k', async () => 'new user')).toBe('new user');
  });

  it('refreshes the answers on screen and forgets the others', async () => {
    const a = new ServiceAnswers();
    const asked: string[] = [];
    const stop = a.subscribe('shown', () => {});
    await a.load('shown', async () => (asked.push('shown'), asked.length));
    await a.load('hidden', async () => (asked.push('hidden'), asked.length));
    await a.refreshAll();
    expect(asked).toEqual(['shown', 'hidden', 'shown']);
    expect(a.state('shown').data).toBe(3);
    expect(a.state('hidden').data).toBeUndefined();
    stop();
  });

  it('shows the kept answer while the first request after a reload runs', async () => {
    const kept = new Map<string, unknown>([['k', 'from last visit']]);
    const a = new ServiceAnswers({ read: async (k) => kept.get(k), write: async (k, v) => void kept.set(k, v), clear: async () => kept.clear() });
    const d = deferred<string>();
    const done = a.load('k', () => d.promise);
    await new Promise((r) => setTimeout(r, 0));
    expect(a.state('k')).toMatchObject({ data: 'from last visit', loading: true });
    d.resolve('fresh');
    await done;
    expect(kept.get('k')).toBe('fresh');
    await a.emptyCacheDatabase();
    expect(kept.size).toBe(0);
  });
});

describe('useServiceAnswer', () => {
  afterEach(() => setServiceAnswersForTests(null));

  function Count({ id, fetch }: { id: string | null; fetch: () => Promise<number> }) {
    const { data, loading, error } = useServiceAnswer(id, fetch);
    return <p>{loading ? 'loading' : error ? 'failed' : String(data)}</p>;
  }

  it('two views of one key share a request and follow a refresh; a null key asks nothing', async () => {
    const a = new ServiceAnswers();
    setServiceAnswersForTests(a);
    let asked = 0;
    const fetch = async () => ++asked;
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <>
          <Count id="k" fetch={fetch} />
          <Count id="k" fetch={fetch} />
          <Count id={null} fetch={fetch} />
        </>,
      ),
    );
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    const texts = () => Array.from(host.querySelectorAll('p'), (p) => p.textContent);
    expect(texts()).toEqual(['1', '1', 'undefined']);
    expect(asked).toBe(1);
    await act(() => a.refreshAll());
    expect(texts()).toEqual(['2', '2', 'undefined']);
    act(() => root.unmount());
  });
});
