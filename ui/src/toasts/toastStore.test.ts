import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore } from './toastStore';

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['success', 4000],
    ['info', 4000],
    ['warning', 4000],
    ['error', 6000],
  ] as const)('%s disappears after %i ms', (kind, ms) => {
    const store = new ToastStore();
    store.show(kind, 'x');
    vi.advanceTimersByTime(ms - 1);
    expect(store.list()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.list()).toHaveLength(0);
  });

  it('keeps a loading toast until it is replaced, and honours a stated duration', () => {
    const store = new ToastStore();
    const loading = store.show('loading', 'Uploading');
    store.show('info', 'short', { duration: 100 });
    vi.advanceTimersByTime(60_000);
    expect(store.list().map((t) => t.message)).toEqual(['Uploading']);
    store.show('success', 'Uploaded', { replace: loading });
    expect(store.list().map((t) => t.message)).toEqual(['Uploaded']);
  });

  it('shows at most five, dropping the oldest', () => {
    const store = new ToastStore();
    for (let i = 1; i <= 7; i++) store.show('loading', `t${i}`);
    expect(store.list().map((t) => t.message)).toEqual(['t3', 't4', 't5', 't6', 't7']);
  });
});
