export const ONBOARDING_KEY = 'hasCompletedOnboarding';

export function onboardingDone(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDING_KEY) === 'true';
  } catch {
    return false;
  }
}

export function markOnboardingDone(): void {
  window.localStorage.setItem(ONBOARDING_KEY, 'true');
}
