// @vitest-environment jsdom
// Sign-in links arriving as "deep-link-received" events from the core (bridge fake).
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../bridge';
import { installFakeBridge } from '../bridge/fake';
import { NetworkRequester } from '../network/NetworkRequester';
import { MemoryRouter } from 'react-router-dom';
import { AuthProvider, InviteAddressWatcher } from './AuthContext';
import { inviteTokenOf } from './localData';
import type { SignInBackend } from './backend';
import { AuthSession } from './session';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function mount() {
  const fake = installFakeBridge();
  fake.on('plugin:deep-link|get_current', () => null);
  const tokens: string[] = [];
  const backend: SignInBackend = {
    onUserChanged: (cb) => {
      queueMicrotask(() => cb(null));
      return () => {};
    },
    currentUser: () => null,
    signInWithCustomToken: async (t) => void tokens.push(t),
    signOut: async () => {},
    getIdToken: async () => 't',
  };
  const session = new AuthSession({
    backend,
    requester: new NetworkRequester({
      baseUrl: 'http://svc.test',
      clientVersion: '0.3.77',
      buildId: '',
      transport: async () => ({ status: 200, headers: {}, text: async () => JSON.stringify({ data: { authUrl: 'http://svc.test/a' } }) }),
    }),
    local: localStorage,
    session: sessionStorage,
    notify: { success: () => {}, error: () => {} },
    openExternal: async () => {},
    dispatch: () => {},
    newState: () => 'one-time',
  });
  session.start();
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<AuthProvider session={session}>{null}</AuthProvider>));
  const deliver = async (link: string) => {
    await act(async () => fake.emitToPage('deep-link-received', link));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
  };
  return { fake, session, tokens, deliver, root };
}

describe('sign-in links from the core', () => {
  afterEach(() => {
    setBridge(null);
    vi.restoreAllMocks();
  });

  it('listens to deep-link-received and the menu sign-out', async () => {
    const t = await mount();
    expect(t.fake.isListening('deep-link-received')).toBe(true);
    expect(t.fake.isListening('menu-logout')).toBe(true);
    await act(async () => t.root.unmount());
    expect(t.fake.isListening('deep-link-received')).toBe(false);
    expect(t.fake.isListening('deep-link-opened')).toBe(false);
  });

  it('a link reported by both the shell and the deep-link facility signs in once', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const t = await mount();
    await act(async () => void (await t.session.startDesktopSignIn('google')));
    const link = 'velkin://auth?token=A&uid=u&state=one-time';
    await act(async () => t.fake.emitToPage('deep-link-opened', [link, 'velkin://other']));
    await t.deliver(link);
    expect(t.tokens).toEqual(['A']);
    // An invitation brought only by the facility's notice is offered like any other.
    await act(async () => t.fake.emitToPage('deep-link-opened', ['velkin://join?inviteId=INV9']));
    expect(t.session.getState().pendingInvite).toBe('INV9');
    await act(async () => t.root.unmount());
  });

  it.each([
    ['not pending', false, 'velkin://auth?token=A&uid=u&state=one-time', []],
    ['pending, wrong state', true, 'velkin://auth?token=A&uid=u&state=other', []],
    ['pending, no token', true, 'velkin://auth?uid=u&state=one-time', []],
    ['pending, matching state', true, 'velkin://auth?token=A&uid=u&state=one-time', ['A']],
  ])('%s', async (_name, pending, link, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const t = await mount();
    if (pending) await act(async () => void (await t.session.startDesktopSignIn('google')));
    await t.deliver(link);
    expect(t.tokens).toEqual(expected);
    await act(async () => t.root.unmount());
  });

  it.each([
    ['a token', { token: 'INV1' }, 'INV1'],
    ['no token', {}, null],
    ['no detail', null, null],
  ])('"invite-token-stored" with %s offers the invitation, never accepts it', async (_what, detail, expected) => {
    localStorage.clear();
    const t = await mount();
    await act(async () => void window.dispatchEvent(new CustomEvent('invite-token-stored', { detail })));
    expect(t.session.getState().pendingInvite).toBe(expected);
    expect(localStorage.getItem('pendingInviteToken')).toBe(expected);
    await act(async () => t.root.unmount());
  });
});

describe('invitations in the page address', () => {
  it.each([
    ['query', 'https://app.test/login?inviteId=A', 'A'],
    ['lower-case key', 'https://app.test/login?inviteid=B', 'B'],
    ['query of the route in the fragment', 'velkinapp://localhost/index.html#/login?inviteId=C', 'C'],
    ['none', 'velkinapp://localhost/index.html#/app', null],
    ['not an address', 'not a url', null],
  ])('%s', (_n, address, token) => {
    expect(inviteTokenOf(address)).toBe(token);
  });

  it("the interface's own navigation to an address with an invitation offers it", async () => {
    localStorage.clear();
    const t = await mount();
    window.location.hash = '#/login?inviteId=INV5';
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <AuthProvider session={t.session}>
          <MemoryRouter>
            <InviteAddressWatcher />
          </MemoryRouter>
        </AuthProvider>,
      ),
    );
    expect(t.session.getState().pendingInvite).toBe('INV5');
    await act(async () => root.unmount());
    await act(async () => t.root.unmount());
    window.location.hash = '';
    setBridge(null);
  });
});
