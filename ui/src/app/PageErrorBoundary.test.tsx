// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageErrorBoundary } from './PageErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let broken = true;
function TasksPage() {
  if (broken) throw new Error('tasks exploded');
  return <p>Todos</p>;
}

describe('page error boundary', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('shows the error view, logs the error, and Try Again renders the page again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    broken = true;
    await act(async () =>
      root.render(
        <PageErrorBoundary>
          <TasksPage />
        </PageErrorBoundary>,
      ),
    );
    expect(host.textContent).toContain('Something went wrong');
    expect(host.textContent).toContain('An unexpected error occurred while loading this page.');
    expect(log.mock.calls.some((c) => c[0] === '[PageErrorBoundary] Uncaught render error:')).toBe(true);
    const buttons = [...host.querySelectorAll('button')].map((b) => b.textContent);
    expect(buttons).toEqual(['Try Again', 'Go Home']);

    broken = false;
    await act(async () => host.querySelector('button')!.click());
    expect(host.textContent).toBe('Todos');
    await act(async () => root.unmount());
  });
});
