// Sign-in and setup guard around /onboarding (sign-in only) and every /app route (sign-in and set-up).
import { useEffect, type ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../auth/AuthContext';
import { isDesktop } from '../bridge';
import { usePermissions } from '../permissions/PermissionsContext';
import { requiredPermissions } from '../permissions/permissions';
import { guardDecision } from './decisions';
import { onboardingDone } from './onboardingFlag';

/** Set once the guard has seen the critical permissions settled in this page session. */
let settledFlag = false;
let checkStarted = false;

export function resetSetupGuardFlag(): void {
  settledFlag = false;
  checkStarted = false;
}

if (typeof window !== 'undefined') window.addEventListener('velkin-auth-logout', resetSetupGuardFlag);

export function SetupGuard({ requireSetup, children }: { requireSetup: boolean; children: ReactNode }) {
  const auth = useAuth();
  const { model, statuses, platform, platformLoading } = usePermissions();
  const desktop = isDesktop();
  const decision = guardDecision({
    authLoading: auth.loading,
    platformLoading,
    signedIn: auth.user !== null,
    requireSetup,
    desktop,
    onboardingDone: onboardingDone(),
    platform,
    statuses: {
      microphone: statuses.microphone.status,
      accessibility: statuses.accessibility.status,
      screenrecording: statuses.screenrecording.status,
      autostart: statuses.autostart.status,
    },
    settledFlag,
  });
  useEffect(() => {
    if (decision.kind === 'render' && requireSetup && desktop) settledFlag = true;
    if (decision.kind === 'wait' && !auth.loading && !platformLoading && !checkStarted) {
      checkStarted = true;
      // The flag is set once every check has returned, failed ones included.
      void Promise.allSettled(requiredPermissions(platform).map((t) => model.check(t, true))).then((results) => {
        for (const r of results) if (r.status === 'rejected') console.error('Failed to check critical permissions:', r.reason);
        settledFlag = true;
        model.touch();
      });
    }
  });

  if (decision.kind === 'wait') return null;
  if (decision.kind === 'redirect') return <Navigate to={decision.to} replace />;
  return <>{children}</>;
}
