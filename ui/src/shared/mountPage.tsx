import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { installDebugHandle } from './debugHandle';

/** Mounts a page's root component into #root. */
export function mountPage(node: ReactNode): void {
  installDebugHandle();
  const root = document.getElementById('root');
  if (!root) throw new Error('page has no #root element');
  createRoot(root).render(<StrictMode>{node}</StrictMode>);
}
