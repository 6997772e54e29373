import { createServer, type Server } from 'node:http';
import { authRoutes } from './auth.ts';
import { apiRoutes } from './api.ts';
import { analyticsRoutes, type AnalyticsState } from './analytics.ts';
import { Router, serve } from './http.ts';
import { Store } from './store.ts';

export interface StandinOptions {
  port: number;
  apiKey: string;
  projectId: string;
  log: (line: string) => void;
  /** Project key of the analytics service (the pages' VITE_VELKIN_ANALYTICS_KEY). */
  analyticsKey?: string;
  /** Feature flags every distinct id gets unless set otherwise. */
  featureFlags?: Record<string, unknown>;
  /**
   * The address under which the pages a user opens in the system browser (desktop sign-in start,
   * provider authorisation) are published, e.g. behind a proxy on the default port, which is all
   * the program's opener accepts for http addresses. Empty: the stand-in's own origin.
   */
  pagesUrl?: string;
}

export function startStandin(o: StandinOptions): Promise<{ server: Server; url: string; store: Store; analytics: AnalyticsState }> {
  const store = new Store(o.projectId);
  const router = new Router();
  const pagesUrl = o.pagesUrl ? o.pagesUrl.replace(/\/+$/, '') : null;
  authRoutes(router, store, o.apiKey, o.log, pagesUrl);
  apiRoutes(router, store, pagesUrl);
  const analytics: AnalyticsState = {
    key: o.analyticsKey ?? 'standin-analytics-key',
    defaults: { ...(o.featureFlags ?? {}) },
    byDistinctId: new Map(),
    events: [],
  };
  analyticsRoutes(router, analytics);
  const server = createServer(serve(router, o.log));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(o.port, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : o.port;
      resolve({ server, url: `http://127.0.0.1:${port}`, store, analytics });
    });
  });
}
