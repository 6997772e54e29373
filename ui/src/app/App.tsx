// The main window's page: routes, guard, providers and the behaviour kept for the page's life.
import { useEffect, useLayoutEffect, type ReactNode } from 'react';
import { BrowserRouter, HashRouter, Navigate, Route, Routes, useLocation, useParams } from 'react-router-dom';
import { analytics } from '../analytics/shared';
import { AuthProvider, InviteAddressWatcher } from '../auth/AuthContext';
import { isDesktop } from '../bridge';
import { PermissionsProvider } from '../permissions/PermissionsContext';
import { RecordingDetailPage } from '../recordings/RecordingDetailPage';
import { RecordingsHome } from '../recordings/RecordingsHome';
import { SharedRecordingPage } from '../recordings/SharedRecordingPage';
import { Toaster } from '../toasts/Toaster';
import { AppFrame, Placeholder } from './AppFrame';
import { DownloadPage } from './DownloadPage';
import { GeneralSettingsPage } from './GeneralSettingsPage';
import { SettingsLayout } from './SettingsLayout';
import { SETTINGS_PAGES } from '../settings/pages/settingsPages';
import { installEditingKeys } from './editingKeys';
import { LoginPage } from './LoginPage';
import { OAuthCallbackPage } from './OAuthCallbackPage';
import { OnboardingPage } from './OnboardingPage';
import { PageErrorBoundary } from './PageErrorBoundary';
import { SetupGuard } from './SetupGuard';

function ShortShareRedirect() {
  const { code } = useParams();
  return <Navigate to={code ? `/app/share/${encodeURIComponent(code)}` : '/app'} replace />;
}

/** Reports every route change as a screen view. */
export function ScreenTracker() {
  const location = useLocation();
  useEffect(() => analytics().screenView(location.pathname), [location.pathname]);
  return null;
}

export function AppRoutes() {
  const guarded = (node: React.ReactNode) => <SetupGuard requireSetup>{node}</SetupGuard>;
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/login" replace />} />
      <Route path="/login" element={<LoginPage />} />
      <Route path="/download" element={<DownloadPage />} />
      <Route
        path="/onboarding"
        element={
          <SetupGuard requireSetup={false}>
            <OnboardingPage />
          </SetupGuard>
        }
      />
      <Route path="/oauth/callback" element={<OAuthCallbackPage />} />
      <Route path="/app/share/:code" element={<SharedRecordingPage by="code" />} />
      <Route path="/s/:code" element={<ShortShareRedirect />} />
      <Route path="/s/" element={<Navigate to="/app" replace />} />
      <Route path="/shared/recording" element={<SharedRecordingPage by="token" />} />
      <Route
        path="/app"
        element={guarded(
          <PageErrorBoundary>
            <AppFrame />
          </PageErrorBoundary>,
        )}
      >
        <Route index element={<RecordingsHome />} />
        <Route path="ask" element={<Placeholder title="Ask Velkin" />} />
        <Route path="ask/c/:sessionId" element={<Placeholder title="Ask Velkin" />} />
        <Route path="tasks" element={<Placeholder title="Todos" />} />
        <Route path="settings" element={<SettingsLayout />}>
          <Route index element={<GeneralSettingsPage />} />
          {SETTINGS_PAGES.map(({ path, element }) => (
            <Route key={path} path={path} element={element} />
          ))}
        </Route>
        <Route path="recordings/live" element={<Placeholder title="Live recording" />} />
        <Route path="recordings/:recordingId" element={<RecordingDetailPage />} />
      </Route>
      <Route path="*" element={<Navigate to="/login" replace />} />
    </Routes>
  );
}

/**
 * The main page's analytics session: started when the page mounts, resumed when the page becomes
 * visible again, ended when it is unloaded. It starts in a layout effect, which runs before any
 * child's effect, so that the first screen view already carries the new session's id.
 */
export function AnalyticsSession({ children }: { children: ReactNode }) {
  useLayoutEffect(() => {
    const a = analytics();
    a.startSession();
    void a.reloadFlags();
    const onVisible = () => document.visibilityState === 'visible' && a.resumeSession();
    const onUnload = () => a.endSession();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('pagehide', onUnload);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('pagehide', onUnload);
    };
  }, []);
  return children;
}

export function App() {
  const desktop = isDesktop();
  useEffect(() => (desktop ? installEditingKeys() : undefined), [desktop]);
  const Router = desktop ? HashRouter : BrowserRouter;
  return (
    <AnalyticsSession>
      <AuthProvider>
        <PermissionsProvider>
          <Router>
            <ScreenTracker />
            <InviteAddressWatcher />
            <AppRoutes />
          </Router>
          <Toaster />
        </PermissionsProvider>
      </AuthProvider>
    </AnalyticsSession>
  );
}
