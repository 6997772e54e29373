import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { crashReporter } from '../crash/shared';
import { installDebugHandle } from './debugHandle';

/** Mounts a page's root component into its root element. */
export function mountPage(node: ReactNode, rootId = 'root', options: { breadcrumbs?: boolean } = {}): void {
  installDebugHandle();
  const reporter = crashReporter();
  reporter.install(window, { breadcrumbs: options.breadcrumbs });
  const root = document.getElementById(rootId);
  if (!root) throw new Error(`page has no #${rootId} element`);
  createRoot(root).render(<StrictMode>{node}</StrictMode>);
}
