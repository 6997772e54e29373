// The application frame of /app: sidebar, the signed-in user, and the page of the route.
import { useEffect } from 'react';
import { NavLink, Outlet, useNavigate } from 'react-router-dom';
import { useAuth, useAuthSession } from '../auth/AuthContext';
import { isDesktop, listen } from '../bridge';
import { useDemoMode } from '../demo/shared';
import { usePermissions } from '../permissions/PermissionsContext';
import { isMacOS } from '../permissions/permissions';

export function AppFrame() {
  const auth = useAuth();
  const session = useAuthSession();
  const navigate = useNavigate();
  const { model, platform } = usePermissions();
  const demo = useDemoMode();

  useEffect(() => {
    if (!isDesktop()) return;
    const stops = [
      listen('menu-view-tasks', () => navigate('/app/tasks')),
      listen('menu-new-ask-velkin-chat', () => navigate('/app/ask')),
    ];
    return () => stops.forEach((s) => s());
  }, [navigate]);

  // Once the platform is known, refresh the critical permissions quietly, then launch at login.
  useEffect(() => {
    if (!isDesktop() || !platform) return;
    void (async () => {
      const critical = isMacOS(platform) ? (['microphone', 'screenrecording', 'accessibility'] as const) : (['microphone', 'accessibility'] as const);
      for (const t of critical) await model.check(t, true).catch(() => {});
      await model.check('autostart', true).catch((err) => console.warn('[Settings] Failed to check launch-at-login status:', err));
    })();
  }, [platform, model]);

  return (
    <div className="frame">
      <nav className="sidebar">
        <div className="brand">Velkin</div>
        <NavLink to="/app" end>
          Home
        </NavLink>
        <NavLink to="/app/tasks">Todos</NavLink>
        <NavLink to="/app/ask">Ask Velkin</NavLink>
        <NavLink to="/app/settings">Settings</NavLink>
        <div className="grow" />
        <div className="user" data-testid="signed-in-user">
          {auth.user?.email ?? auth.user?.displayName ?? ''}
        </div>
        <button onClick={() => void session.signOut()} data-testid="sign-out">
          Sign out
        </button>
      </nav>
      <section className="content">
        {demo.active && (
          <div className="banner" role="status" data-testid="demo-banner">
            Demo mode: Velkin shows sample data and keeps your changes to itself.
          </div>
        )}
        {auth.pendingInvite && auth.user && (
          <div className="banner" role="dialog" aria-label="Invitation">
            You have been invited to join a team.
            <button className="primary" onClick={() => void session.acceptInvite()}>
              Accept
            </button>
            <button onClick={() => session.dismissInvite()}>Dismiss</button>
          </div>
        )}
        <Outlet />
      </section>
    </div>
  );
}

export function Placeholder({ title, testId }: { title: string; testId?: string }) {
  return (
    <div data-testid={testId}>
      <h1>{title}</h1>
      <p className="muted">Coming soon.</p>
    </div>
  );
}
