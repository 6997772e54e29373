// Settings "Team": the organisation's members and, for its owners and admins, the pending
// invitations with the link to send to each invitee, a form to invite by e-mail address and the
// revoking of an invitation. A user with team management but no organisation starts one by
// inviting the first person.
import { isDesktop } from '../../bridge';
import { useAuth } from '../../auth/AuthContext';
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { ORG_CACHE_KEY } from '../../organization/currentOrganization';
import { copyText } from './copyText';
import { SettingsList } from './SettingsList';
import { formatDate, text, useAction, useRequester, useServiceList, type Reader } from './serviceData';
import { useTeamAccess, type OrganizationLoader } from './teamAccess';
import { toast } from '../../toasts/toastStore';

interface Member {
  uid: string;
  email: string;
  name: string | null;
  role: string | null;
}

const readMember: Reader<Member> = (r) => {
  const uid = text(r.uid) ?? text(r.id) ?? text(r.userId);
  const email = text(r.email) ?? '';
  return uid ? { uid, email, name: text(r.name) ?? text(r.displayName), role: text(r.role) } : null;
};

interface Invitation {
  id: string;
  email: string | null;
  token: string | null;
  createdAt: string | null;
}

const readInvitation: Reader<Invitation> = (r) => {
  const id = text(r.id) ?? text(r.token);
  return id ? { id, email: text(r.email), token: text(r.token), createdAt: text(r.createdAt) } : null;
};

/** The address an invitee opens: the program's own link on the desktop, the web page otherwise. */
export function invitationLink(token: string, desktop: boolean, origin: string): string {
  const query = `inviteId=${encodeURIComponent(token)}`;
  return desktop ? `velkin://invite?${query}` : `${origin}/login?${query}`;
}

const EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export function validateInviteEmail(value: string): string | null {
  if (!value) return 'Enter the e-mail address of the person to invite';
  return EMAIL.test(value) ? null : 'Enter a valid email address';
}

const ROLE_LABELS: Record<string, string> = { owner: 'Owner', admin: 'Admin', member: 'Member' };

export function OrganizationPage({ requester, loadOrganization }: { requester?: NetworkRequester; loadOrganization?: OrganizationLoader }) {
  const req = useRequester(requester);
  const uid = useAuth().user?.uid ?? null;
  const team = useTeamAccess(loadOrganization);
  const org = team.organization;
  const members = useServiceList(req, org ? '/api/v1/organization/members' : null, readMember);
  const myRole = org?.role ?? members.data?.find((m) => m.uid === uid)?.role ?? null;
  // Without an organisation the user may start one; inside one, owners and admins manage it.
  const mayManage = !org || myRole === 'owner' || myRole === 'admin';
  const invitations = useServiceList(req, org && mayManage ? '/api/v1/organization/invites' : null, readInvitation);
  const action = useAction();

  if (team.access === 'checking') return <p className="muted">Loading…</p>;
  if (team.access === 'denied')
    return (
      <div className="stack" data-testid="team-page">
        <h1>Team</h1>
        <p role="status">Team settings are available to members of an organization. Ask your team's owner for an invitation.</p>
      </div>
    );

  const invite = async (email: string) => {
    await req.post('/api/v1/organization/invites', { body: { email } });
    if (!org) {
      // The first invitation started an organisation: ask for it again rather than keep "none".
      window.localStorage.removeItem(ORG_CACHE_KEY);
      await team.reload();
    }
  };

  const copy = async (link: string) => {
    try {
      await copyText(link);
      toast.success('Invitation link copied');
    } catch {
      toast.error('Could not copy the link. Select it and copy it yourself.');
    }
  };

  return (
    <div className="stack" data-testid="team-page">
      <h1>Team</h1>
      {org ? (
        <p className="muted">{org.name ? `Members of ${org.name}.` : 'Members of your organization.'}</p>
      ) : (
        <p className="muted">You are not part of a team yet. Invite a colleague to start one.</p>
      )}
      {org && (
        <section className="stack">
          <h2>Members</h2>
          <SettingsList
            name="Members"
            answer={members}
            loadFailure="Failed to load the team members"
            empty="No members yet."
            keyOf={(m) => m.uid}
            describe={(m) => (
              <>
                <strong>{m.name || m.email}</strong>
                {m.name && <span className="muted settings-block">{m.email}</span>}
                {m.role && <span className="settings-badge">{ROLE_LABELS[m.role] ?? m.role}</span>}
              </>
            )}
          />
        </section>
      )}
      {mayManage && (
        <section className="stack">
          <h2>Invitations</h2>
          <SettingsList
            name="Pending invitations"
            answer={
              org
                ? invitations
                : { data: [], error: undefined, loading: false, reload: async () => undefined }
            }
            action={action}
            loadFailure="Failed to load the invitations"
            empty="No pending invitations."
            keyOf={(i) => i.id}
            describe={(i) => {
              const link = i.token ? invitationLink(i.token, isDesktop(), window.location.origin) : null;
              return (
                <>
                  <strong>{i.email ?? 'Invitation'}</strong>
                  {i.createdAt && <span className="muted settings-block">Invited {formatDate(i.createdAt)}</span>}
                  {link && (
                    <span className="row settings-copy">
                      <input readOnly value={link} aria-label={`Invitation link for ${i.email ?? 'this invitation'}`} onFocus={(e) => e.target.select()} />
                      <button type="button" onClick={() => void copy(link)}>
                        Copy link
                      </button>
                    </span>
                  )}
                </>
              );
            }}
            actions={[
              {
                label: 'Revoke',
                run: (i) => req.delete(servicePath`/api/v1/organization/invites/${i.id}`),
                confirm: (i) => `Revoke the invitation${i.email ? ` for ${i.email}` : ''}? Its link stops working.`,
                failure: 'Failed to revoke the invitation',
                success: 'Invitation revoked',
              },
            ]}
            add={{
              label: 'Invite by e-mail',
              placeholder: 'name@company.com',
              button: 'Send invitation',
              type: 'email',
              validate: validateInviteEmail,
              submit: invite,
              failure: 'Failed to send the invitation',
              success: 'Invitation sent',
            }}
          />
        </section>
      )}
    </div>
  );
}
