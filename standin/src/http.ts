// A small router over node:http: path patterns with :params, JSON bodies, CORS for the pages.
import type { IncomingMessage, ServerResponse } from 'node:http';

export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  headers: IncomingMessage['headers'];
  raw: Buffer;
  /** parsed JSON (or form fields), {} when empty */
  body: Record<string, unknown>;
  origin: string;
}

export interface Reply {
  status: number;
  json?: unknown;
  text?: string;
  bytes?: Buffer;
  headers?: Record<string, string>;
}

export type Handler = (req: Request) => Reply | Promise<Reply>;

interface RouteEntry {
  method: string;
  parts: string[];
  handler: Handler;
}

export class Router {
  private routes: RouteEntry[] = [];

  on(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method, parts: pattern.split('/').filter(Boolean), handler });
    return this;
  }

  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | null {
    const segs = path.split('/').filter(Boolean);
    for (const r of this.routes) {
      if (r.method !== method || r.parts.length !== segs.length) continue;
      const params: Record<string, string> = {};
      let ok = true;
      for (let i = 0; i < segs.length; i++) {
        const p = r.parts[i];
        let seg: string;
        try {
          seg = decodeURIComponent(segs[i]);
        } catch {
          ok = false;
          break;
        }
        if (p.startsWith(':')) params[p.slice(1)] = seg;
        else if (p !== seg) {
          ok = false;
          break;
        }
      }
      if (ok) return { handler: r.handler, params };
    }
    return null;
  }
}

export const json = (status: number, body: unknown): Reply => ({ status, json: body });

function corsHeaders(req: IncomingMessage): Record<string, string> {
  return {
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': String(req.headers['access-control-request-headers'] ?? 'authorization, content-type'),
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

const MAX_BODY = 64 * 1024 * 1024;

export function serve(router: Router, log: (line: string) => void) {
  return async (req: IncomingMessage, res: ServerResponse) => {
    const cors = corsHeaders(req);
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const host = req.headers.host ?? '127.0.0.1';
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    for await (const chunk of req) {
      size += (chunk as Buffer).length;
      if (size > MAX_BODY) {
        res.writeHead(413, cors);
        res.end();
        return;
      }
      chunks.push(chunk as Buffer);
    }
    const raw = Buffer.concat(chunks);
    let body: Record<string, unknown> = {};
    const type = String(req.headers['content-type'] ?? '');
    try {
      if (raw.length && type.includes('application/json')) body = JSON.parse(raw.toString('utf8'));
      else if (raw.length && type.includes('application/x-www-form-urlencoded'))
        body = Object.fromEntries(new URLSearchParams(raw.toString('utf8')));
    } catch {
      res.writeHead(400, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: 'Malformed JSON body' }));
      return;
    }
    if (typeof body !== 'object' || body === null || Array.isArray(body)) body = {};
    const hit = router.match(req.method ?? 'GET', url.pathname);
    let reply: Reply;
    if (!hit) reply = json(404, { error: `No route for ${req.method} ${url.pathname}` });
    else {
      try {
        reply = await hit.handler({
          method: req.method ?? 'GET',
          path: url.pathname,
          query: url.searchParams,
          params: hit.params,
          headers: req.headers,
          raw,
          body,
          origin: `http://${host}`,
        });
      } catch (err) {
        log(`[standin] handler failed for ${req.method} ${url.pathname}: ${err instanceof Error ? err.message : err}`);
        reply = json(500, { error: 'Internal stand-in error' });
      }
    }
    const headers: Record<string, string> = { ...cors, ...(reply.headers ?? {}) };
    let out: Buffer | string = '';
    if (reply.json !== undefined) {
      headers['Content-Type'] = 'application/json';
      out = JSON.stringify(reply.json);
    } else if (reply.text !== undefined) {
      headers['Content-Type'] ??= 'text/plain; charset=utf-8';
      out = reply.text;
    } else if (reply.bytes) {
      headers['Content-Type'] ??= 'application/octet-stream';
      out = reply.bytes;
    }
    res.writeHead(reply.status, headers);
    res.end(out);
  };
}
