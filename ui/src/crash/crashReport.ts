// The interface's crash-report client: unhandled errors and render failures with the last 100
// breadcrumbs, sent to the report address of the settings (none: reporting is off). The address
// has the usual form https://<32-hex public key>@<host>/<project>.
import { APP_VERSION } from '../settings/settings';

export interface ReportAddress {
  publicKey: string;
  storeUrl: string;
}

export function parseReportAddress(address: string): ReportAddress | null {
  if (!address) return null;
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
  if (!/^[0-9a-f]{32}$/i.test(u.username)) return null;
  const project = u.pathname.replace(/^\/+|\/+$/g, '');
  if (!/^\d+$/.test(project)) return null;
  return { publicKey: u.username, storeUrl: `${u.protocol}//${u.host}/api/${project}/store/` };
}

export function releaseName(version: string): string {
  return version.includes('@') ? version : `desktop-app@${version}`;
}

export interface Breadcrumb {
  category: string;
  level: 'info' | 'warning' | 'error';
  message: string;
  data?: Record<string, unknown>;
  timestamp: number;
}

export const MAX_BREADCRUMBS = 100;

export interface CrashReportOptions {
  address: string;
  desktop: boolean;
  buildId: string;
  version?: string;
  send: (url: string, body: string) => void;
  now?: () => number;
}

export class CrashReporter {
  private readonly target: ReportAddress | null;
  private readonly breadcrumbs: Breadcrumb[] = [];
  private user: { id: string; email: string | null } | null = null;
  readonly release: string;
  readonly dist: string;
  readonly tags: Record<string, string>;
  private readonly now: () => number;

  constructor(private readonly o: CrashReportOptions) {
    this.target = parseReportAddress(o.address);
    const version = o.version ?? APP_VERSION;
    this.release = releaseName(version);
    this.dist = o.buildId || version;
    this.now = o.now ?? Date.now;
    this.tags = {
      app: 'desktop-app',
      runtime: o.desktop ? 'desktop' : 'web',
      client_platform: 'desktop',
      app_version: version,
      app_build: this.dist,
    };
  }

  get enabled(): boolean {
    return this.target !== null;
  }

  addBreadcrumb(b: Omit<Breadcrumb, 'timestamp'>): void {
    this.breadcrumbs.push({ ...b, timestamp: this.now() / 1000 });
    if (this.breadcrumbs.length > MAX_BREADCRUMBS) this.breadcrumbs.splice(0, this.breadcrumbs.length - MAX_BREADCRUMBS);
  }

  setUser(user: { id: string; email: string | null } | null): void {
    this.user = user;
  }

  captureException(error: unknown, extra: Record<string, unknown> = {}): void {
    if (!this.target) return;
    const err = error instanceof Error ? error : new Error(String(error));
    const eventId = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
    const body = {
      event_id: eventId,
      timestamp: this.now() / 1000,
      platform: 'javascript',
      level: 'error',
      environment: 'production',
      release: this.release,
      dist: this.dist,
      tags: this.tags,
      user: this.user ?? undefined,
      breadcrumbs: { values: this.breadcrumbs },
      exception: { values: [{ type: err.name, value: err.message, stacktrace: err.stack ? { frames: [] } : undefined }] },
      extra: { ...extra, stack: err.stack },
    };
    const url = `${this.target.storeUrl}?sentry_version=7&sentry_client=velkin-desktop%2F1&sentry_key=${this.target.publicKey}`;
    try {
      this.o.send(url, JSON.stringify(body));
    } catch {
      // reporting never breaks the page
    }
  }

  /**
   * Reports every uncaught error and unhandled rejection of the page. With `breadcrumbs` (the
   * main page) each one is first noted as a breadcrumb, so the report carries it too.
   */
  install(win: Window, options: { breadcrumbs?: boolean } = {}): () => void {
    const onError = (e: ErrorEvent) => {
      if (options.breadcrumbs) {
        this.addBreadcrumb({
          category: 'recording',
          level: 'info',
          message: 'window.error',
          data: { message: e.message, filename: e.filename, lineno: e.lineno, colno: e.colno, ...heapSize() },
        });
      }
      this.captureException(e.error instanceof Error ? e.error : new Error(e.message), { mechanism: 'onerror' });
    };
    const onRejection = (e: PromiseRejectionEvent) => {
      if (options.breadcrumbs) {
        this.addBreadcrumb({
          category: 'recording',
          level: 'info',
          message: 'window.unhandledrejection',
          data: { reason: String(e.reason instanceof Error ? e.reason.message : e.reason).slice(0, 500), ...heapSize() },
        });
      }
      this.captureException(e.reason, { mechanism: 'onunhandledrejection' });
    };
    win.addEventListener('error', onError);
    win.addEventListener('unhandledrejection', onRejection);
    return () => {
      win.removeEventListener('error', onError);
      win.removeEventListener('unhandledrejection', onRejection);
    };
  }
}

function heapSize(): Record<string, number> {
  const memory = (performance as { memory?: { usedJSHeapSize?: number } }).memory;
  return memory?.usedJSHeapSize ? { usedJSHeapSize: memory.usedJSHeapSize } : {};
}
