// @vitest-environment jsdom
// The main page's routes with the bridge fake: the guard and onboarding settle on a page.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthProvider } from '../auth/AuthContext';
import type { SignInBackend } from '../auth/backend';
import { AuthSession } from '../auth/session';
import { setBridge } from '../bridge';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { NetworkRequester } from '../network/NetworkRequester';
import { PermissionsProvider } from '../permissions/PermissionsContext';
import { AppRoutes } from './App';
import { resetSetupGuardFlag } from './SetupGuard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const signedIn: SignInBackend = {
  onUserChanged: (cb) => {
    queueMicrotask(() => cb({ uid: 'u1', email: 'u1@example.com', displayName: null, photoURL: null, providerIds: [] }));
    return () => {};
  },
  currentUser: () => ({ uid: 'u1', email: 'u1@example.com', displayName: null, photoURL: null, providerIds: [] }),
  signInWithCustomToken: async () => {},
  signOut: async () => {},
  getIdToken: async () => 't',
};

let where = '';
function Where() {
  where = useLocation().pathname;
  return null;
}

async function renderAt(path: string): Promise<{ root: Root; host: HTMLElement }> {
  const session = new AuthSession({
    backend: signedIn,
    requester: new NetworkRequester({ baseUrl: 'http://svc.test', clientVersion: '0.3.77', buildId: '', transport: async () => ({ status: 200, headers: {}, text: async () => '' }) }),
    local: localStorage,
    session: sessionStorage,
    notify: { success: () => {}, error: () => {} },
    openExternal: async () => {},
    dispatch: () => {},
  });
  session.start();
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () =>
    root.render(
      <AuthProvider session={session}>
        <PermissionsProvider>
          <MemoryRouter initialEntries={[path]}>
            <Where />
            <AppRoutes />
          </MemoryRouter>
        </PermissionsProvider>
      </AuthProvider>,
    ),
  );
  for (let i = 0; i < 10; i++) await act(async () => new Promise((r) => setTimeout(r, 5)));
  return { root, host };
}

function platform(fake: FakeBridge, name: string, mic: string) {
  fake.on('get_platform_info', () => ({ name, version: '1', display_name: name }));
  fake.on('check_permission_status', ({ permission }) => ({ status: permission === 'microphone' ? mic : 'granted', can_request: true, requires_settings: false }));
  fake.on('plugin:deep-link|get_current', () => null);
}

describe('main page routes with the bridge fake', () => {
  beforeEach(() => {
    localStorage.clear();
    resetSetupGuardFlag();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    setBridge(null);
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it('onboarding done but the microphone denied: settles on /onboarding instead of looping', async () => {
    const fake = installFakeBridge();
    platform(fake, 'windows', 'denied');
    localStorage.setItem('hasCompletedOnboarding', 'true');
    const { root, host } = await renderAt('/app/tasks');
    expect(where).toBe('/onboarding');
    expect(host.textContent).toContain("Let's set things up for you!");
    const checks = fake.calls.filter((c) => c.cmd === 'check_permission_status').length;
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 5)));
    expect(where).toBe('/onboarding');
    expect(fake.calls.filter((c) => c.cmd === 'check_permission_status').length).toBe(checks); // quiet: no ping-pong
    // The button is enabled on this platform; pressing it leads back here while the microphone is denied.
    const button = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Awesome! Go next.')!;
    expect(button.disabled).toBe(false);
    await act(async () => button.click());
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 5)));
    expect(where).toBe('/onboarding');
    await act(async () => root.unmount());
  });

  it('onboarding done and the microphone granted: /app renders the frame', async () => {
    const fake = installFakeBridge();
    platform(fake, 'windows', 'granted');
    localStorage.setItem('hasCompletedOnboarding', 'true');
    const { root, host } = await renderAt('/app/tasks');
    expect(where).toBe('/app/tasks');
    expect(host.textContent).toContain('Todos');
    await act(async () => root.unmount());
  });

  it('first sign-in: /app/tasks goes to onboarding; the sign-in page sends a signed-in user on', async () => {
    const fake = installFakeBridge();
    platform(fake, 'linux', 'granted');
    const first = await renderAt('/app/tasks');
    expect(where).toBe('/onboarding');
    await act(async () => first.root.unmount());
    localStorage.setItem('hasCompletedOnboarding', 'true');
    const second = await renderAt('/login');
    expect(where).toBe('/app');
    await act(async () => second.root.unmount());
  });

  it('/s/:code opens the shared view with the same code', async () => {
    const fake = installFakeBridge();
    platform(fake, 'windows', 'granted');
    const { root } = await renderAt('/s/abc%20d');
    expect(where).toBe('/app/share/abc%20d');
    await act(async () => root.unmount());
  });
});
