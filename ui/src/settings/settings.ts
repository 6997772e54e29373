// Every address and key the interface needs, read from one place. Values come from the build
// environment (VITE_VELKIN_* variables, e.g. in ui/.env or ui/.env.production.local) and may be
// overridden at run time by a `window.__VELKIN_SETTINGS__` object placed before the page's
// scripts run (the tests use this to point a page at a local stand-in service).

export interface SignInProviderConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket: string;
  messagingSenderId: string;
  appId: string;
  measurementId: string;
  /** When set, the sign-in SDK talks to this emulator address instead of the provider. */
  emulatorUrl: string;
}

export interface Settings {
  /** Origin of the service's HTTP API, without a trailing slash. */
  serviceBaseUrl: string;
  signIn: SignInProviderConfig;
  clientVersion: string;
  /** 40-hex-digit id of this interface build; empty means "use the version". */
  buildId: string;
  crashReportAddress: string;
  analyticsKey: string;
  analyticsHost: string;
  /** Authorization endpoints of account-connection providers, by provider id. */
  integrationAuthorizeUrls: Record<string, string>;
  /** Origins the authorisation return page may send the browser back to (besides its own). */
  oauthReturnOrigins: string[];
  /** The one account offered demonstration mode (e-mail address; empty: nobody). */
  demoAccountEmail: string;
  /** Download addresses of the desktop application by platform ("windows", "macos"). */
  downloadUrls: Record<string, string>;
  /** Help and contact addresses of the support page, by label, in order. */
  supportLinks: Record<string, string>;
}

export type SettingsSource = Record<string, string | undefined>;

export const APP_VERSION = '0.3.77';

function text(src: SettingsSource, key: string): string {
  const v = src[key];
  return typeof v === 'string' ? v.trim() : '';
}

function parseJsonObject(raw: string): Record<string, string> {
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw) as unknown;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      return Object.fromEntries(
        Object.entries(parsed as Record<string, unknown>).filter((e): e is [string, string] => typeof e[1] === 'string'),
      );
    }
  } catch {
    // fall through: a malformed value counts as none
  }
  return {};
}

/** Removes trailing slashes from an origin. */
export function normaliseBaseUrl(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/** Builds the settings record from flat VITE_VELKIN_* values. */
export function settingsFrom(src: SettingsSource): Settings {
  const version = text(src, 'VITE_VELKIN_CLIENT_VERSION') || APP_VERSION;
  return {
    serviceBaseUrl: normaliseBaseUrl(text(src, 'VITE_VELKIN_SERVICE_URL')),
    signIn: {
      apiKey: text(src, 'VITE_VELKIN_AUTH_API_KEY'),
      authDomain: text(src, 'VITE_VELKIN_AUTH_DOMAIN'),
      projectId: text(src, 'VITE_VELKIN_AUTH_PROJECT_ID'),
      storageBucket: text(src, 'VITE_VELKIN_AUTH_STORAGE_BUCKET'),
      messagingSenderId: text(src, 'VITE_VELKIN_AUTH_MESSAGING_SENDER_ID'),
      appId: text(src, 'VITE_VELKIN_AUTH_APP_ID'),
      measurementId: text(src, 'VITE_VELKIN_AUTH_MEASUREMENT_ID'),
      emulatorUrl: text(src, 'VITE_VELKIN_AUTH_EMULATOR_URL'),
    },
    clientVersion: version || 'unknown',
    buildId: text(src, 'VITE_VELKIN_BUILD_ID'),
    crashReportAddress: text(src, 'VITE_VELKIN_CRASH_REPORT_ADDRESS'),
    analyticsKey: text(src, 'VITE_VELKIN_ANALYTICS_KEY'),
    analyticsHost: text(src, 'VITE_VELKIN_ANALYTICS_HOST'),
    integrationAuthorizeUrls: parseJsonObject(text(src, 'VITE_VELKIN_INTEGRATION_AUTHORIZE_URLS')),
    oauthReturnOrigins: text(src, 'VITE_VELKIN_OAUTH_RETURN_ORIGINS')
      .split(',')
      .map((o) => normaliseBaseUrl(o))
      .filter(Boolean),
    demoAccountEmail: text(src, 'VITE_VELKIN_DEMO_ACCOUNT').toLowerCase(),
    downloadUrls: parseJsonObject(text(src, 'VITE_VELKIN_DOWNLOAD_URLS')),
    supportLinks: parseJsonObject(text(src, 'VITE_VELKIN_SUPPORT_LINKS')),
  };
}

declare global {
  interface Window {
    __VELKIN_SETTINGS__?: SettingsSource;
  }
}

let current: Settings | null = null;

/** The settings of this page (build values, then the run-time override). */
export function getSettings(): Settings {
  if (!current) {
    const build = (import.meta.env ?? {}) as SettingsSource;
    const runtime = typeof window !== 'undefined' ? window.__VELKIN_SETTINGS__ ?? {} : {};
    current = settingsFrom({ ...build, ...runtime });
  }
  return current;
}

/** For tests: replaces the settings (null reloads them from their sources). */
export function setSettingsForTests(settings: Settings | null): void {
  current = settings;
}
