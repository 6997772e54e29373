// Permission set-up after the first sign-in.
import { useEffect, useRef, useState } from 'react';
import { Navigate, useNavigate } from 'react-router-dom';
import { isDesktop } from '../bridge';
import { usePermissions } from '../permissions/PermissionsContext';
import { isMacOS, requiredPermissions, type PermissionType } from '../permissions/permissions';
import { onboardingCanContinue, onboardingDecision } from './decisions';
import { markOnboardingDone, onboardingDone } from './onboardingFlag';
import { onboardingCompleted, onboardingStarted, switchPermission } from './onboardingFlow';
import { analytics } from '../analytics/shared';

const track = (event: string, properties?: Record<string, unknown>) => analytics().track(event, properties);

export function OnboardingPage() {
  const desktop = isDesktop();
  const { model, statuses, platform, platformLoading } = usePermissions();
  const [checksDone, setChecksDone] = useState(false);
  const started = useRef(false);
  const navigate = useNavigate();

  useEffect(() => {
    if (!desktop || platformLoading) return;
    if (!started.current) onboardingStarted(track, isMacOS(platform));
    started.current = true;
    let live = true;
    Promise.allSettled(requiredPermissions(platform).map((t) => model.check(t, true))).then(() => live && setChecksDone(true));
    return () => {
      live = false;
    };
  }, [desktop, platformLoading, platform, model]);

  const flat = {
    microphone: statuses.microphone.status,
    accessibility: statuses.accessibility.status,
    screenrecording: statuses.screenrecording.status,
    autostart: statuses.autostart.status,
  };
  const decision = onboardingDecision({ desktop, checksDone, platform, statuses: flat, onboardingDone: onboardingDone() });

  useEffect(() => {
    if (decision.kind === 'complete') {
      markOnboardingDone();
      navigate('/app', { replace: true });
    }
  }, [decision.kind, navigate]);

  if (decision.kind === 'redirect') return <Navigate to={decision.to} replace />;
  if (decision.kind !== 'show') return null;

  const toggle = (type: PermissionType, on: boolean) => switchPermission(type, on, model, track);

  const card = (type: PermissionType, title: string, text: string) => (
    <label className="card" data-testid={`permission-${type}`}>
      <input type="checkbox" checked={statuses[type].status === 'granted'} onChange={(e) => void toggle(type, e.target.checked)} />
      <span>
        <strong>{title}</strong>
        <br />
        <small>{text}</small>
        <br />
        <small data-testid={`permission-${type}-status`}>{statuses[type].status}</small>
      </span>
    </label>
  );

  return (
    <main className="centered">
      <h1>Let's set things up for you!</h1>
      <p>Velkin works best when it can listen, assist, and understand what's happening around you.</p>
      {card('microphone', 'Allow Velkin to use your microphone', 'Velkin needs mic access to record your meetings and conversations.')}
      {isMacOS(platform) &&
        card('accessibility', 'Allow Velkin to use accessibility features', 'Velkin uses keyboard shortcuts to control recordings from anywhere.')}
      <button
        className="primary"
        disabled={!onboardingCanContinue(platform, flat)}
        onClick={() => {
          onboardingCompleted(track, requiredPermissions(platform), (t) => statuses[t].status);
          markOnboardingDone();
          navigate('/app');
        }}
      >
        Awesome! Go next.
      </button>
    </main>
  );
}
