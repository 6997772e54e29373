import { createServer, type Server } from 'node:http';
import { authRoutes } from './auth.ts';
import { apiRoutes } from './api.ts';
import { Router, serve } from './http.ts';
import { Store } from './store.ts';

export interface StandinOptions {
  port: number;
  apiKey: string;
  projectId: string;
  log: (line: string) => void;
}

export function startStandin(o: StandinOptions): Promise<{ server: Server; url: string; store: Store }> {
  const store = new Store(o.projectId);
  const router = new Router();
  authRoutes(router, store, o.apiKey, o.log);
  apiRoutes(router, store);
  const server = createServer(serve(router, o.log));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(o.port, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : o.port;
      resolve({ server, url: `http://127.0.0.1:${port}`, store });
    });
  });
}
