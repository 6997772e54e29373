// Who may see the team settings: a user who belongs to an organisation, or one for whom team
// management is switched on by its feature flag (such a user starts a team by inviting someone).
// The organisation comes from the cached current-organisation answer, shared with every page that
// asks under the same key, so an accepted invitation (which refreshes every answer) shows "Team".
import { FEATURE_FLAGS } from '../../analytics/analytics';
import { useFeatureFlag } from '../../analytics/shared';
import { useAuth } from '../../auth/AuthContext';
import { api } from '../../network/service';
import { useServiceAnswer } from '../../network/serviceAnswers';
import { currentOrganization } from '../../organization/currentOrganization';
import { text } from './serviceData';

export type TeamAccess = 'checking' | 'allowed' | 'denied';

export const CURRENT_ORGANIZATION_KEY = 'GET /api/v1/organization/current';

/** `organization`: the user's organisation record, null when they have none, undefined while unknown. */
export function teamAccess(organization: unknown, teamFlag: boolean): TeamAccess {
  if (teamFlag) return 'allowed';
  if (organization !== null && organization !== undefined) return 'allowed';
  return organization === undefined ? 'checking' : 'denied';
}

export interface Organization {
  id: string | null;
  name: string | null;
  /** The signed-in user's role in it, when the service tells. */
  role: string | null;
}

export function readOrganization(raw: unknown): Organization | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  return { id: text(r.id), name: text(r.name), role: text(r.role) };
}

export type OrganizationLoader = () => Promise<unknown | null>;

/** The signed-in user's organisation and whether the team settings are theirs to see. */
export function useTeamAccess(load?: OrganizationLoader) {
  const uid = useAuth().user?.uid ?? null;
  const flag = useFeatureFlag(FEATURE_FLAGS.teamManagement);
  const answer = useServiceAnswer<unknown | null>(uid ? CURRENT_ORGANIZATION_KEY : null, () =>
    (load ?? (() => currentOrganization(api(), window.localStorage)))(),
  );
  // A failed load with nothing known counts as no organisation.
  const organization = answer.data === undefined && answer.error !== undefined ? null : answer.data;
  return {
    access: teamAccess(organization, flag),
    organization: readOrganization(organization),
    reload: answer.reload,
  };
}
