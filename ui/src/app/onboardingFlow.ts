// What the onboarding page does when a permission card is switched and when it is left, with the
// analytics events that follow the user through it.
import type { PermissionState, PermissionStatus, PermissionType } from '../permissions/permissions';

export interface OnboardingPermissions {
  check(type: PermissionType, quiet?: boolean): Promise<PermissionStatus>;
  request(type: PermissionType, seenBefore?: PermissionState): Promise<void>;
  openSettings(type: PermissionType, seenBefore?: PermissionState): Promise<void>;
}

export type Track = (event: string, properties?: Record<string, unknown>) => void;

/** How long after a request the permission is read again. */
export const RECHECK_AFTER_REQUEST_MS = 500;

export function onboardingStarted(track: Track, macOS: boolean): void {
  track('onboarding_started', { total_steps: macOS ? 2 : 1 });
}

/**
 * A card switched on asks for the permission (or opens its settings when only they can grant it);
 * switched off, it opens the settings, where a granted permission is taken back.
 */
export async function switchPermission(
  type: PermissionType,
  on: boolean,
  permissions: OnboardingPermissions,
  track: Track,
  wait: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<void> {
  try {
    if (!on) {
      track('permission_settings_opened', { permission_type: type, status: 'granted' });
      await permissions.openSettings(type, 'granted');
      return;
    }
    track('permission_requested', { permission_type: type });
    const answer = await permissions.check(type);
    if (answer.requires_settings) {
      track('permission_settings_opened', { permission_type: type, status: answer.status });
      await permissions.openSettings(type, answer.status);
    } else if (answer.can_request) {
      await permissions.request(type, answer.status);
      await wait(RECHECK_AFTER_REQUEST_MS);
      const after = await permissions.check(type, true);
      if (after.status === 'granted' || after.status === 'denied')
        track(after.status === 'granted' ? 'permission_granted' : 'permission_denied', { permission_type: type, status: after.status });
    }
  } catch (err) {
    console.error(`Failed to request ${type}`, err);
  }
}

/** The "onboarding_completed" report: the required permissions by what they read now. */
export function onboardingCompleted(track: Track, required: PermissionType[], statusOf: (t: PermissionType) => PermissionState): void {
  track('onboarding_completed', {
    permissions_granted: required.filter((t) => statusOf(t) === 'granted'),
    permissions_denied: required.filter((t) => statusOf(t) === 'denied'),
  });
}
