// Where the sign-in and setup guard and the onboarding page send the user. Kept as plain
// functions so that their interplay can be checked without rendering.
import { PermissionState, PlatformInfo, isMacOS, requiredPermissions, PermissionType } from '../permissions/permissions';

export type Decision = { kind: 'wait' } | { kind: 'render' } | { kind: 'redirect'; to: string };

export interface GuardInput {
  authLoading: boolean;
  platformLoading: boolean;
  signedIn: boolean;
  requireSetup: boolean;
  desktop: boolean;
  onboardingDone: boolean;
  platform: PlatformInfo | null;
  statuses: Record<PermissionType, PermissionState>;
  /** Set once the guard has seen the critical permissions settled in this page session. */
  settledFlag: boolean;
}

export function guardDecision(i: GuardInput): Decision {
  if (i.authLoading || i.platformLoading) return { kind: 'wait' };
  if (!i.signedIn) return { kind: 'redirect', to: '/login' };
  if (!i.requireSetup || !i.desktop) return { kind: 'render' };
  if (!i.onboardingDone) return { kind: 'redirect', to: '/onboarding' };
  const needed = requiredPermissions(i.platform).map((t) => i.statuses[t]);
  if (needed.every((s) => s === 'granted')) return { kind: 'render' };
  if (!i.settledFlag && needed.some((s) => s === 'checking' || s === 'notdetermined')) return { kind: 'wait' };
  return { kind: 'redirect', to: '/onboarding' };
}

export interface OnboardingInput {
  desktop: boolean;
  checksDone: boolean;
  platform: PlatformInfo | null;
  statuses: Record<PermissionType, PermissionState>;
  onboardingDone: boolean;
}

/**
 * 'complete' = mark onboarding done and go on to /app without showing anything.
 * The page moves on by itself only when the guard of /app will let the user through (its
 * required permissions are granted); otherwise the two would send each other back and forth.
 */
export function onboardingDecision(i: OnboardingInput): { kind: 'wait' } | { kind: 'show' } | { kind: 'complete' } | { kind: 'redirect'; to: string } {
  if (!i.desktop) return { kind: 'redirect', to: '/app' };
  if (!i.checksDone) return { kind: 'wait' };
  const granted = requiredPermissions(i.platform).every((t) => i.statuses[t] === 'granted');
  if (granted && (i.onboardingDone || isMacOS(i.platform))) return { kind: 'complete' };
  return { kind: 'show' };
}

/** Whether the onboarding page's "Awesome! Go next." button can be pressed. */
export function onboardingCanContinue(platform: PlatformInfo | null, statuses: Record<PermissionType, PermissionState>): boolean {
  if (!isMacOS(platform)) return true;
  return statuses.microphone === 'granted' && statuses.accessibility === 'granted';
}

/** Where the sign-in page sends a user who is signed in. */
export function afterSignInRoute(desktop: boolean, onboardingDone: boolean): string {
  if (!desktop) return '/app';
  return onboardingDone ? '/app' : '/onboarding';
}

/** Screen name of a route for the analytics client. */
export function screenName(path: string): string {
  const table: Record<string, string> = {
    '/login': 'login',
    '/onboarding': 'onboarding',
    '/app': 'home',
    '/app/ask': 'ask_velkin',
    '/app/tasks': 'tasks',
    '/app/settings': 'settings',
    '/app/settings/summary': 'settings_summary',
    '/app/settings/language': 'settings_language',
    '/app/settings/trash': 'settings_trash',
    '/app/settings/developers': 'settings_developers',
    '/app/settings/api-keys': 'settings_api_keys',
    '/app/settings/webhooks': 'settings_webhooks',
    '/app/settings/integrations': 'settings_integrations',
    '/app/settings/support': 'settings_support',
  };
  if (table[path]) return table[path];
  if (path.startsWith('/app/recordings/')) return 'recording_detail';
  return path.replace(/^\//, '').replace(/\//g, '_') || 'unknown';
}
