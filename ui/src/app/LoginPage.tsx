// Sign-in: Google or Apple through the system browser, or a code by e-mail.
import { useEffect, useRef, useState } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth, useAuthSession } from '../auth/AuthContext';
import { EmailCodeSignIn } from '../auth/EmailCodeSignIn';
import type { DesktopProvider } from '../auth/session';
import { isDesktop } from '../bridge';
import { afterSignInRoute } from './decisions';
import { onboardingDone } from './onboardingFlag';

const SIGN_IN_TIMEOUT_MS = 60_000;
const REFOCUS_GRACE_MS = 5_000;

export function LoginPage() {
  const auth = useAuth();
  const session = useAuthSession();
  const [stage, setStage] = useState<'login' | 'email'>('login');
  const [signingIn, setSigningIn] = useState<DesktopProvider | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const timers = useRef<{ timeout?: ReturnType<typeof setTimeout>; refocus?: ReturnType<typeof setTimeout> }>({});

  useEffect(() => {
    if (!signingIn) return;
    timers.current.timeout = setTimeout(() => {
      setSigningIn(null);
      setMessage('Sign-in timed out. Please try again.');
    }, SIGN_IN_TIMEOUT_MS);
    const onFocus = () => {
      clearTimeout(timers.current.refocus);
      timers.current.refocus = setTimeout(() => setSigningIn(null), REFOCUS_GRACE_MS);
    };
    window.addEventListener('focus', onFocus);
    return () => {
      clearTimeout(timers.current.timeout);
      clearTimeout(timers.current.refocus);
      window.removeEventListener('focus', onFocus);
    };
  }, [signingIn]);

  if (auth.loading) return null;
  if (auth.user) return <Navigate to={afterSignInRoute(isDesktop(), onboardingDone())} replace />;

  const start = async (provider: DesktopProvider) => {
    setMessage(null);
    setSigningIn(provider);
    const ok = await session.startDesktopSignIn(provider);
    if (!ok) {
      setSigningIn(null);
      setMessage(session.getState().error ?? `Failed to start ${provider} sign-in. Please try again.`);
    }
  };

  return (
    <main className="centered login">
      <h1>Welcome to Velkin</h1>
      <p>Record conversations and meetings, and turn them into notes and tasks.</p>
      {stage === 'login' ? (
        <div className="stack">
          <button onClick={() => void start('google')} disabled={signingIn !== null}>
            {signingIn === 'google' ? 'Waiting for Google…' : 'Continue with Google'}
          </button>
          <button onClick={() => void start('apple')} disabled={signingIn !== null}>
            {signingIn === 'apple' ? 'Waiting for Apple…' : 'Continue with Apple'}
          </button>
          <button onClick={() => setStage('email')} data-testid="via-email">
            Via Email
          </button>
          {message && <p className="error" role="alert">{message}</p>}
        </div>
      ) : (
        <EmailCodeSignIn onBack={() => setStage('login')} />
      )}
    </main>
  );
}
