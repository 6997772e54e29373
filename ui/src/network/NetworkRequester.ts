// The interface's one client for the service's HTTP API: identification headers, the user's
// bearer token (sent to the service's own origin only), JSON bodies, one retry with a refreshed
// token after a 401, and errors as NetworkRequesterError.
import { friendlyErrorText } from './friendlyError';

export type Query = Record<string, string | number | boolean | null | undefined>;

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  query?: Query;
  body?: unknown;
  /** Send the bearer token (default true). */
  auth?: boolean;
  signal?: AbortSignal;
}

export interface ResponseRecord<T = unknown> {
  ok: boolean;
  status: number;
  data: T;
  headers: Record<string, string>;
}

export class NetworkRequesterError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly data: unknown,
    readonly cause?: unknown,
  ) {
    super(message);
    this.name = 'NetworkRequesterError';
  }
}

/** Where the bearer token comes from: the sign-in provider's current user. */
export interface TokenSource {
  hasUser(): boolean;
  getIdToken(forceRefresh: boolean): Promise<string>;
}

export interface TransportResponse {
  status: number;
  headers: Record<string, string>;
  text(): Promise<string>;
}

export type HttpTransport = (
  url: string,
  init: { method: string; headers: Record<string, string>; body?: BodyInit; signal?: AbortSignal },
) => Promise<TransportResponse>;

export const fetchTransport: HttpTransport = async (url, init) => {
  const res = await fetch(url, init);
  const headers: Record<string, string> = {};
  res.headers.forEach((v, k) => (headers[k] = v));
  return { status: res.status, headers, text: () => res.text() };
};

export const TOKEN_LIFETIME_MS = 2_700_000;

export interface RequesterConfig {
  baseUrl: string;
  clientVersion: string;
  buildId: string;
  transport?: HttpTransport;
  tokens?: TokenSource | null;
  now?: () => number;
  /** Failure reports for the analytics client. */
  report?: (event: string, details: Record<string, unknown>) => void;
  /** Demonstration mode: while active, calls to the service are answered from sample data. */
  demo?: DemoResponder | null;
}

/** A sample answer, or null when the sample data has none for the call. */
export type DemoAnswer = { status: number; data: unknown } | null;

export interface DemoResponder {
  active(): boolean;
  answer(method: string, path: string, query: URLSearchParams, body: unknown): DemoAnswer;
}

/** Calls that reach the service even in demonstration mode. */
export function passesDemoMode(method: string, path: string): boolean {
  if (method === 'GET' && path === '/api/v1/configs') return true;
  return /^\/api\/v1\/(chat|global-chat)(\/|$)/.test(path);
}

export const DEMO_BLOCKED_WRITE = 'Demo mode blocked an unhandled write request';

/** An address without its query string and fragment, for logs and error texts. */
export function redactUrl(url: string): string {
  const cut = url.search(/[?#]/);
  return cut === -1 ? url : url.slice(0, cut);
}

/** Builds a service path with every interpolated id URL-encoded: servicePath`/api/v1/recordings/${id}`. */
export function servicePath(strings: TemplateStringsArray, ...ids: (string | number)[]): string {
  return strings.reduce((out, part, i) => out + part + (i < ids.length ? encodeURIComponent(String(ids[i])) : ''), '');
}

function isPlainBody(body: unknown): boolean {
  if (body === null || typeof body !== 'object') return false;
  if (typeof FormData !== 'undefined' && body instanceof FormData) return false;
  if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) return false;
  if (typeof Blob !== 'undefined' && body instanceof Blob) return false;
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return false;
  if (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream) return false;
  return true;
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((k) => k.toLowerCase() === lower);
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

export class NetworkRequester {
  private baseUrl: string;
  private readonly transport: HttpTransport;
  private tokens: TokenSource | null;
  private readonly now: () => number;
  private cache: { token: string; expiresAt: number } | null = null;

  constructor(private readonly config: RequesterConfig) {
    this.baseUrl = config.baseUrl.replace(/\/+$/, '');
    this.transport = config.transport ?? fetchTransport;
    this.tokens = config.tokens ?? null;
    this.now = config.now ?? Date.now;
  }

  setBaseUrl(url: string): void {
    this.baseUrl = url.replace(/\/+$/, '');
    this.clearTokenCache();
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  setTokenSource(tokens: TokenSource | null): void {
    this.tokens = tokens;
    this.clearTokenCache();
  }

  clearTokenCache(): void {
    this.cache = null;
  }

  identificationHeaders(): Record<string, string> {
    const version = this.config.clientVersion || 'unknown';
    return {
      'X-Velkin-Client-Platform': 'desktop',
      'X-Velkin-Client-Version': version,
      'X-Velkin-Client-Build': this.config.buildId || version,
    };
  }

  get<T = unknown>(path: string, o: RequestOptions = {}) {
    return this.request<T>(path, { ...o, method: 'GET' });
  }
  post<T = unknown>(path: string, o: RequestOptions = {}) {
    return this.request<T>(path, { ...o, method: 'POST' });
  }
  put<T = unknown>(path: string, o: RequestOptions = {}) {
    return this.request<T>(path, { ...o, method: 'PUT' });
  }
  patch<T = unknown>(path: string, o: RequestOptions = {}) {
    return this.request<T>(path, { ...o, method: 'PATCH' });
  }
  delete<T = unknown>(path: string, o: RequestOptions = {}) {
    return this.request<T>(path, { ...o, method: 'DELETE' });
  }

  buildUrl(path: string, query?: Query): string {
    const absolute = /^https?:\/\//i.test(path);
    let url = absolute ? path : `${this.baseUrl}/${path.replace(/^\/+/, '')}`;
    const entries = Object.entries(query ?? {}).filter(([, v]) => v !== null && v !== undefined);
    if (entries.length) {
      const u = new URL(url);
      for (const [k, v] of entries) u.searchParams.append(k, String(v));
      url = u.toString();
    }
    return url;
  }

  request<T = unknown>(path: string, options: RequestOptions = {}): Promise<ResponseRecord<T>> {
    return this.perform<T>(path, options, false);
  }

  private async perform<T>(path: string, options: RequestOptions, isRetry: boolean): Promise<ResponseRecord<T>> {
    const method = (options.method ?? 'GET').toUpperCase();
    const url = this.buildUrl(path, options.query);
    const headers: Record<string, string> = { ...this.identificationHeaders(), ...(options.headers ?? {}) };

    // The token goes to the service's own origin only, never to presigned storage or other hosts.
    const toService = originOf(url) !== null && originOf(url) === originOf(this.baseUrl);

    const demo = this.config.demo;
    if (toService && demo?.active()) {
      const answered = this.demoAnswer(demo, method, path, url, options.body);
      if (answered) return answered as ResponseRecord<T>;
    }
    // Only the service's own calls carry the token, and only they are retried after a 401
    // (also when no token could be had the first time).
    const carriesToken = options.auth !== false && toService;
    if (carriesToken) {
      const token = await this.token(isRetry);
      if (token) headers.Authorization = `Bearer ${token}`;
    }

    let body: BodyInit | undefined;
    if (method !== 'GET' && options.body !== undefined) {
      if (isPlainBody(options.body)) {
        body = JSON.stringify(options.body);
        if (!hasHeader(headers, 'Content-Type')) headers['Content-Type'] = 'application/json';
      } else {
        body = options.body as BodyInit;
      }
    }
    if (!hasHeader(headers, 'Accept')) headers.Accept = 'application/json';

    const started = this.now();
    let response: TransportResponse;
    try {
      response = await this.transport(url, { method, headers, body, signal: options.signal });
    } catch (cause) {
      console.error(`Network request failed: ${method} ${redactUrl(url)}`, cause);
      this.config.report?.('api_error', { path: redactUrl(path), status: 0, network: true });
      throw new NetworkRequesterError(friendlyErrorText(cause, 'Network request failed. Please try again.'), 0, null, cause);
    }

    const text = await response.text().catch(() => '');
    let data: unknown = null;
    if (text !== '') {
      try {
        data = JSON.parse(text);
      } catch {
        data = text;
      }
    }

    if (response.status < 200 || response.status > 299) {
      if (response.status === 401 && !isRetry && carriesToken) {
        console.log('[NetworkRequester] Got 401, attempting token refresh and retry...');
        const fresh = await this.refreshedToken();
        if (fresh) return this.perform<T>(path, options, true);
      }
      const message = `${method} ${redactUrl(path)} failed with status ${response.status}`;
      console.error(`[NetworkRequester] ${message}`);
      this.config.report?.('api_error', { path: redactUrl(path), status: response.status, duration_ms: this.now() - started });
      throw new NetworkRequesterError(message, response.status, data);
    }
    return { ok: true, status: response.status, data: data as T, headers: response.headers };
  }

  /**
   * The sample answer of a call in demonstration mode; null lets it go to the service (reads the
   * sample data lacks, and the calls that always pass). A write without a sample answer fails.
   */
  private demoAnswer(demo: DemoResponder, method: string, path: string, url: string, body: unknown): ResponseRecord | null {
    const u = new URL(url);
    const base = new URL(this.baseUrl).pathname.replace(/\/+$/, '');
    const servicePathOnly = u.pathname.startsWith(base) ? u.pathname.slice(base.length) || '/' : u.pathname;
    if (passesDemoMode(method, servicePathOnly)) return null;
    const sample = demo.answer(method, servicePathOnly, u.searchParams, body);
    if (!sample) {
      if (method === 'GET' || method === 'HEAD') return null;
      const message = `${method} ${redactUrl(path)} failed with status 501`;
      console.warn(`[NetworkRequester] ${message} (demo mode)`);
      throw new NetworkRequesterError(message, 501, { error: DEMO_BLOCKED_WRITE });
    }
    if (sample.status < 200 || sample.status > 299) {
      throw new NetworkRequesterError(`${method} ${redactUrl(path)} failed with status ${sample.status}`, sample.status, sample.data);
    }
    return { ok: true, status: sample.status, data: sample.data, headers: { 'content-type': 'application/json' } };
  }

  /** The cached token, or a new one (isRetry: the refreshed one is already cached). */
  private async token(isRetry: boolean): Promise<string | null> {
    const tokens = this.tokens;
    if (!tokens || !tokens.hasUser()) {
      this.cache = null;
      return null;
    }
    if (this.cache && this.cache.expiresAt > this.now()) return this.cache.token;
    if (isRetry) return null;
    try {
      const asked = this.now();
      const token = await tokens.getIdToken(false);
      this.cache = { token, expiresAt: asked + TOKEN_LIFETIME_MS };
      return token;
    } catch (err) {
      console.error('Failed to fetch auth token for request:', err);
      this.cache = null;
      return null;
    }
  }

  private async refreshedToken(): Promise<string | null> {
    this.cache = null;
    const tokens = this.tokens;
    if (!tokens || !tokens.hasUser()) return null;
    try {
      const asked = this.now();
      const token = await tokens.getIdToken(true);
      this.cache = { token, expiresAt: asked + TOKEN_LIFETIME_MS };
      return token;
    } catch (err) {
      console.error('Failed to force refresh auth token:', err);
      this.cache = null;
      return null;
    }
  }
}
