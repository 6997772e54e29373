// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AuthProvider } from '../auth/AuthContext';
import type { SignInBackend } from '../auth/backend';
import { AuthSession } from '../auth/session';
import { NetworkRequester } from '../network/NetworkRequester';
import { LoginPage } from './LoginPage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const signedOut: SignInBackend = {
  onUserChanged: (cb) => {
    queueMicrotask(() => cb(null));
    return () => {};
  },
  currentUser: () => null,
  signInWithCustomToken: async () => {},
  signOut: async () => {},
  getIdToken: async () => 't',
};

async function render(answer: { status: number; body: unknown } | { status: number; body: unknown }[]) {
  const answers = Array.isArray(answer) ? [...answer] : null;
  const opened: string[] = [];
  const session = new AuthSession({
    backend: signedOut,
    requester: new NetworkRequester({
      baseUrl: 'http://svc.test',
      clientVersion: '0.3.77',
      buildId: '',
      transport: async () => {
        const a = answers ? answers.shift()! : (answer as { status: number; body: unknown });
        return { status: a.status, headers: {}, text: async () => JSON.stringify(a.body) };
      },
    }),
    local: localStorage,
    session: sessionStorage,
    notify: { success: () => {}, error: () => {} },
    openExternal: async (u) => void opened.push(u),
    dispatch: () => {},
  });
  session.start();
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () =>
    root.render(
      <AuthProvider session={session}>
        <MemoryRouter initialEntries={['/login']}>
          <LoginPage />
        </MemoryRouter>
      </AuthProvider>,
    ),
  );
  await act(async () => {});
  const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text)!;
  return { host, root, opened, button, session };
}

describe('sign-in page: browser sign-in', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('waits for the browser, and gives up after 60 s with a message', async () => {
    vi.useFakeTimers();
    const t = await render({ status: 200, body: { data: { authUrl: 'http://svc.test/auth/desktop?session=1' } } });
    await act(async () => t.button('Continue with Google').click());
    expect(t.opened).toEqual(['http://svc.test/auth/desktop?session=1']);
    expect(t.session.isDesktopSignInPending()).toBe(true);
    expect(t.host.textContent).toContain('Waiting for Google…');
    await act(async () => vi.advanceTimersByTime(59_999));
    expect(t.host.textContent).toContain('Waiting for Google…');
    await act(async () => vi.advanceTimersByTime(1));
    expect(t.host.textContent).toContain('Sign-in timed out. Please try again.');
    expect(t.button('Continue with Google').disabled).toBe(false);
    await act(async () => t.root.unmount());
  });

  it('coming back to the window leaves the waiting state 5 s later, without a message', async () => {
    vi.useFakeTimers();
    const t = await render({ status: 200, body: { data: { authUrl: 'http://svc.test/x' } } });
    await act(async () => t.button('Continue with Apple').click());
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(async () => vi.advanceTimersByTime(5000));
    expect(t.host.textContent).not.toContain('Waiting for Apple…');
    expect(t.host.textContent).not.toContain('timed out');
    await act(async () => t.root.unmount());
  });

  it('a failed start shows the friendly text of the failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = await render({ status: 503, body: {} });
    await act(async () => t.button('Continue with Google').click());
    await act(async () => {});
    expect(t.host.textContent).toContain('The server encountered an error. Please try again later.');
    await act(async () => t.root.unmount());
  });
});

describe('sign-in page: e-mail code', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('a wrong code clears the six boxes and puts the focus back in the first', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = await render([
      { status: 200, body: { message: 'sent', expiresIn: 600 } },
      { status: 400, body: { error: 'Invalid verification code' } },
    ]);
    await act(async () => t.button('Via Email').click());
    const email = t.host.querySelector<HTMLInputElement>('[data-testid="email-input"]')!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(email, 'a@b.co');
      email.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => t.host.querySelector<HTMLButtonElement>('[data-testid="send-code"]')!.click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    const box = (i: number) => t.host.querySelector<HTMLInputElement>(`[data-testid="otp-${i}"]`)!;
    // Typing all six digits submits the code.
    for (let i = 0; i < 6; i++) {
      await act(async () => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        set.call(box(i), String(i + 1));
        box(i).dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(t.host.textContent).toContain('Invalid verification code');
    expect([0, 1, 2, 3, 4, 5].map((i) => box(i).value)).toEqual(['', '', '', '', '', '']);
    expect(document.activeElement).toBe(box(0));
    await act(async () => t.root.unmount());
  });
});

