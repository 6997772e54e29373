// @vitest-environment jsdom
// The team settings with a signed-in user and a scripted service: listed and shown only for users
// who may see a team, invitations managed by owners, a team started by the first invitation.
import { Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Analytics } from '../../analytics/analytics';
import { setAnalyticsForTests } from '../../analytics/shared';
import { AuthProvider } from '../../auth/AuthContext';
import type { SignInBackend } from '../../auth/backend';
import { AuthSession } from '../../auth/session';
import type { NetworkRequester } from '../../network/NetworkRequester';
import { SettingsLayout } from '../../app/SettingsLayout';
import { toasts } from '../../toasts/toastStore';
import { OrganizationPage } from './OrganizationPage';
import { alerts, button, click, fakeService, freshAnswers, idOf, render, rowOf, rows, settle, submit, type, unmount } from './testService';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ME = 'u-owner';

function signedInSession(requester: NetworkRequester) {
  const backend: SignInBackend = {
    onUserChanged: (cb) => {
      queueMicrotask(() => cb({ uid: ME, email: 'me@example.com', displayName: null, photoURL: null, providerIds: [] }));
      return () => {};
    },
    currentUser: () => ({ uid: ME, email: 'me@example.com', displayName: null, photoURL: null, providerIds: [] }),
    signInWithCustomToken: async () => {},
    signOut: async () => {},
    getIdToken: async () => 't',
  };
  const session = new AuthSession({ backend, requester, local: localStorage, session: sessionStorage, notify: { success: () => {}, error: () => {} }, openExternal: async () => {}, dispatch: () => {} });
  session.start();
  return session;
}

function flags(on: Record<string, unknown>) {
  const a = new Analytics({ sink: { capture: () => {}, identify: () => {}, reset: () => {} }, desktop: false });
  a.setFlags(on);
  setAnalyticsForTests(a);
}

/** A team service: the caller's organisation (null: none), members and invitations. */
function teamService(start: { org: Record<string, unknown> | null; members?: Record<string, unknown>[] }) {
  const state = {
    org: start.org,
    members: start.members ?? [],
    invites: [] as Record<string, unknown>[],
  };
  let n = 0;
  const svc = fakeService({
    'GET /api/v1/organization/members': () => (state.org ? [200, { success: true, data: state.members }] : [404, { error: 'none' }]),
    'GET /api/v1/organization/invites': () => [200, { success: true, data: state.invites }],
    'POST /api/v1/organization/invites': (body) => {
      if (!state.org) {
        state.org = { id: 'org_new', name: 'My team', role: 'owner' };
        state.members = [{ uid: ME, email: 'me@example.com', role: 'owner' }];
      }
      const invite = { id: `inv ${++n}`, token: `tok&${n}`, email: (body as { email: string }).email, createdAt: '2026-12-17T10:00:00Z' };
      state.invites.push(invite);
      return [201, { success: true, data: invite }];
    },
    'DELETE /api/v1/organization/invites/:id': (_b, p) => {
      state.invites = state.invites.filter((i) => i.id !== idOf(p));
      return [200, { success: true }];
    },
  });
  const loadOrganization = vi.fn(async () => state.org);
  return { ...svc, state, loadOrganization };
}

async function renderSettings(svc: ReturnType<typeof teamService>) {
  const host = await render(
    <AuthProvider session={signedInSession(svc.requester)}>
      <Routes>
        <Route path="/app/settings" element={<SettingsLayout loadOrganization={svc.loadOrganization} />}>
          <Route index element={<p>General</p>} />
          <Route path="organization" element={<OrganizationPage requester={svc.requester} loadOrganization={svc.loadOrganization} />} />
        </Route>
      </Routes>
    </AuthProvider>,
    '/app/settings/organization',
  );
  await settle();
  return host;
}

const navLabels = (host: HTMLElement) => [...host.querySelectorAll('nav[aria-label="Settings"] a')].map((a) => a.textContent);
const addForm = (host: HTMLElement) => host.querySelector('form.settings-add') as HTMLFormElement;

beforeEach(() => {
  freshAnswers();
  localStorage.clear();
  flags({});
});
afterEach(() => {
  unmount();
  setAnalyticsForTests(null);
  for (const t of toasts.list()) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

describe('team settings', () => {
  it('without an organization or the flag: no "Team" entry, and the page says why', async () => {
    const svc = teamService({ org: null });
    const host = await renderSettings(svc);
    expect(navLabels(host)).not.toContain('Team');
    expect(host.querySelector('[role="status"]')?.textContent).toContain('Team settings are available to members of an organization');
    expect(svc.sent).toEqual([]);
  });

  it('with the flag and no organization, the first invitation starts a team', async () => {
    flags({ 'desktop-team-management': true });
    const svc = teamService({ org: null });
    const host = await renderSettings(svc);
    expect(navLabels(host)).toContain('Team');
    expect(host.textContent).toContain('You are not part of a team yet');

    await type(addForm(host).querySelector('input')!, 'not-an-address');
    await submit(addForm(host));
    expect(host.textContent).toContain('Enter a valid email address');
    expect(svc.writes()).toEqual([]);

    await type(addForm(host).querySelector('input')!, 'ann@example.com');
    await submit(addForm(host));
    expect(svc.writes()).toEqual([{ method: 'POST', path: '/api/v1/organization/invites', body: { email: 'ann@example.com' } }]);
    expect(host.textContent).toContain('Members of My team.');
    expect(rows(host, 'Members')[0]).toContain('Owner');
    const link = rowOf(host, 'Pending invitations', 'ann@example.com').querySelector('input') as HTMLInputElement;
    expect(link.value).toBe(`${window.location.origin}/login?inviteId=tok%261`);
  });

  it('an owner sees members and invitations and revokes one after confirming', async () => {
    const svc = teamService({ org: { id: 'org_1', name: 'Acme' }, members: [{ uid: ME, email: 'me@example.com', role: 'owner' }, { uid: 'u2', email: 'bo@example.com', name: 'Bo', role: 'member' }] });
    svc.state.invites.push({ id: 'inv/9', token: 't9', email: 'cy@example.com' });
    const host = await renderSettings(svc);
    expect(navLabels(host)).toContain('Team');
    expect(rows(host, 'Members')).toEqual(['me@example.comOwner', 'Bobo@example.comMember']);
    await click(button(host, 'Revoke', rowOf(host, 'Pending invitations', 'cy@example.com')));
    expect(svc.writes()).toEqual([]);
    await click(button(host, 'Yes, revoke'));
    expect(svc.writes()).toEqual([{ method: 'DELETE', path: '/api/v1/organization/invites/inv%2F9', body: undefined }]);
    expect(host.textContent).toContain('No pending invitations.');
  });

  it('a plain member sees the members only; a failed member list shows its text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const svc = teamService({ org: { id: 'org_1', name: 'Acme', role: 'member' }, members: [{ uid: ME, email: 'me@example.com', role: 'member' }] });
    const host = await renderSettings(svc);
    expect(rows(host, 'Members')).toHaveLength(1);
    expect(host.querySelector('ul[aria-label="Pending invitations"]')).toBeNull();
    expect(addForm(host)).toBeNull();
    expect(svc.sent.map((c) => c.path)).toEqual(['/api/v1/organization/members']);

    svc.failing.set('GET /api/v1/organization/members', [403, { error: 'no' }]);
    unmount();
    freshAnswers();
    const again = await renderSettings(svc);
    expect(alerts(again)).toEqual(["You don't have permission to access this resource."]);
  });
});
