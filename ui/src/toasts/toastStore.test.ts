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

  it('shows the newest five; a toast pushed out shows again once newer ones go', () => {
    const store = new ToastStore();
    const loading = store.show('loading', 'Uploading');
    const newer = [1, 2, 3, 4, 5].map((i) => store.show('info', `n${i}`, { duration: 1000 * i }));
    expect(store.shown().map((t) => t.message)).toEqual(['n1', 'n2', 'n3', 'n4', 'n5']);
    vi.advanceTimersByTime(1000);
    expect(store.shown().map((t) => t.message)).toEqual(['Uploading', 'n2', 'n3', 'n4', 'n5']);
    store.dismiss(newer[4]);
    vi.advanceTimersByTime(60_000);
    expect(store.shown().map((t) => t.message)).toEqual(['Uploading']);
    store.show('success', 'Uploaded', { replace: loading });
    expect(store.shown().map((t) => t.message)).toEqual(['Uploaded']);
  });

  it('a hidden toast keeps its own timer', () => {
    const store = new ToastStore();
    store.show('error', 'old');
    for (let i = 0; i < 5; i++) store.show('loading', `l${i}`);
    expect(store.shown().map((t) => t.message)).not.toContain('old');
    vi.advanceTimersByTime(6000);
    expect(store.list().map((t) => t.message)).toEqual(['l0', 'l1', 'l2', 'l3', 'l4']);
  });
});
