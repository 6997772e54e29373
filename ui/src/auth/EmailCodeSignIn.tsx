// Sign-in with a six-digit code sent by e-mail: address entry, then code entry.
import { useEffect, useRef, useState } from 'react';
import { invoke, isDesktop } from '../bridge';
import { useAuthSession } from './AuthContext';
import { isValidEmail, normaliseEmail } from './email';

const RESEND_SECONDS = 60;

export function EmailCodeSignIn({ onBack }: { onBack: () => void }) {
  const session = useAuthSession();
  const [stage, setStage] = useState<'email' | 'otp'>('email');
  const [address, setAddress] = useState('');
  const [verifiedAddress, setVerifiedAddress] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [canResend, setCanResend] = useState(false);
  const [digits, setDigits] = useState<string[]>(['', '', '', '', '', '']);
  // Counts failed checks; the first box takes the focus once the boxes are enabled again.
  const [failedChecks, setFailedChecks] = useState(0);
  useEffect(() => {
    if (failedChecks > 0) boxes.current[0]?.focus();
  }, [failedChecks]);
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const verifying = useRef(false);

  useEffect(() => {
    if (countdown <= 0) return;
    const t = setTimeout(() => {
      setCountdown((c) => c - 1);
      if (countdown - 1 <= 0) setCanResend(true);
    }, 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  const applyTtl = (ttl: number) => {
    if (ttl > 0) {
      setCountdown(ttl);
      setCanResend(false);
    }
  };

  const send = async () => {
    const email = normaliseEmail(address);
    if (!isValidEmail(email)) {
      setError('Enter a valid email address');
      return;
    }
    setBusy(true);
    setError(null);
    const result = await session.sendEmailCode(email);
    setBusy(false);
    if (!result.ok) {
      setError(result.error);
      applyTtl(result.ttl);
      return;
    }
    setVerifiedAddress(email);
    setDigits(['', '', '', '', '', '']);
    setCountdown(RESEND_SECONDS);
    setCanResend(false);
    setStage('otp');
    setTimeout(() => boxes.current[0]?.focus(), 0);
  };

  const resend = async () => {
    const result = await session.sendEmailCode(verifiedAddress, true);
    if (!result.ok) {
      setError(result.error);
      applyTtl(result.ttl);
      return;
    }
    setError(null);
    setCountdown(RESEND_SECONDS);
    setCanResend(false);
  };

  const verify = async (code: string) => {
    if (verifying.current) return;
    verifying.current = true;
    setBusy(true);
    setError(null);
    const result = await session.verifyEmailCode(verifiedAddress, code);
    verifying.current = false;
    setBusy(false);
    if (!result.ok) {
      setError(result.error);
      setDigits(['', '', '', '', '', '']);
      setFailedChecks((n) => n + 1);
    }
  };

  /** Puts digits into the boxes from `from` onwards; submits once all six are filled. */
  const fill = (from: number, text: string) => {
    const incoming = text.replace(/\D/g, '').split('');
    const next = [...digits];
    if (incoming.length === 0) {
      next[from] = '';
      setDigits(next);
      return;
    }
    let i = from;
    for (const d of incoming) {
      if (i > 5) break;
      next[i++] = d;
    }
    setDigits(next);
    boxes.current[Math.min(i, 5)]?.focus();
    if (next.every((d) => d !== '')) void verify(next.join(''));
  };

  const pasteFromClipboard = async (from: number) => {
    let text = '';
    try {
      text = await navigator.clipboard.readText();
    } catch {
      if (isDesktop()) text = await invoke<string>('plugin:clipboard-manager|read_text').catch(() => '');
    }
    if (text) fill(from, text);
  };

  if (stage === 'email') {
    return (
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <label>
          Email address
          <input
            type="email"
            name="email"
            autoFocus
            value={address}
            onChange={(e) => setAddress(e.target.value)}
            placeholder="you@example.com"
            data-testid="email-input"
          />
        </label>
        {error && <p className="error" role="alert">{error}</p>}
        <button className="primary" type="submit" disabled={busy || countdown > 0} data-testid="send-code">
          {countdown > 0 ? `Send code (${countdown}s)` : 'Send code'}
        </button>
        <button type="button" className="link" onClick={onBack}>
          Back
        </button>
      </form>
    );
  }

  return (
    <div className="stack">
      <p>
        Enter the 6-digit code sent to <strong>{verifiedAddress}</strong>
      </p>
      <div className="otp" onPaste={(e) => {
        e.preventDefault();
        const index = boxes.current.findIndex((b) => b === document.activeElement);
        fill(index < 0 ? 0 : index, e.clipboardData.getData('text'));
      }}>
        {digits.map((d, i) => (
          <input
            key={i}
            ref={(el) => {
              boxes.current[i] = el;
            }}
            inputMode="numeric"
            autoComplete="one-time-code"
            aria-label={`Digit ${i + 1}`}
            data-testid={`otp-${i}`}
            value={d}
            disabled={busy}
            onChange={(e) => fill(i, e.target.value.slice(d ? 1 : 0) || e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Backspace' && digits[i] === '' && i > 0) {
                e.preventDefault();
                const next = [...digits];
                next[i - 1] = '';
                setDigits(next);
                boxes.current[i - 1]?.focus();
              } else if (e.key === 'Enter' && digits.every((x) => x !== '')) {
                void verify(digits.join(''));
              } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'v') {
                e.preventDefault();
                void pasteFromClipboard(i);
              }
            }}
          />
        ))}
      </div>
      {error && <p className="error" role="alert">{error}</p>}
      <button type="button" className="link" disabled={!canResend} onClick={() => void resend()}>
        {canResend ? 'Resend code' : `Resend code in ${countdown}s`}
      </button>
      <button
        type="button"
        className="link"
        onClick={() => {
          setError(null);
          setAddress(verifiedAddress);
          setStage('email');
        }}
      >
        Back
      </button>
    </div>
  );
}
