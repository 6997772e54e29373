// The stand-in's in-memory state: users, one-time codes, custom and ID tokens, recordings, files.
import { createHmac, randomBytes, randomInt, randomUUID } from 'node:crypto';
import type { ChatAttachment, ChatMessage, ChatSession } from './chatApi.ts';
import type { ActionItem, ActionLabel } from './tasksApi.ts';
import type { CalendarEvent } from './calendarApi.ts';

export interface User {
  uid: string;
  email: string;
  displayName: string | null;
  photoUrl: string | null;
  providers: string[];
  createdAt: number;
  lastLoginAt: number;
}

export const CODE_TTL_S = 600;
export const RESEND_AFTER_S = 60;
export const MAX_SENDS_PER_WINDOW = 5;
export const SEND_WINDOW_S = 600;
export const MAX_CODE_ATTEMPTS = 5;
export const ID_TOKEN_TTL_S = 3600;
export const CUSTOM_TOKEN_TTL_S = 3600;

export type MemberRole = 'owner' | 'admin' | 'member';

export interface Organization {
  id: string;
  name: string;
  createdAt: number;
}

export interface Invite {
  organizationId: string;
  email: string | null;
  id?: string;
  createdAt?: number;
  invitedBy?: string;
}

export interface Preferences {
  summaryTemplateId: string;
  summaryModelId: string;
  transcriptionLanguage: string;
  summaryLanguage: string;
}

export interface UserSettings {
  words: { id: string; word: string; createdAt: string }[];
  speakers: { id: string; name: string; createdAt: string }[];
  preferences: Preferences;
  /** Only a hash of each key's secret is kept; the secret itself is answered once. */
  apiKeys: { id: string; name: string; prefix: string; secretHash: string; createdAt: string; lastUsedAt: string | null }[];
  webhooks: { id: string; url: string; events: string[]; createdAt: string }[];
}

const b64url = (v: string | Buffer) => Buffer.from(v).toString('base64url');

export class Store {
  users = new Map<string, User>();
  codes = new Map<string, { code: string; expiresAt: number; sentAt: number; attempts: number }>();
  sends = new Map<string, number[]>();
  customTokens = new Map<string, { uid: string; expiresAt: number }>();
  idTokens = new Map<string, { uid: string; expiresAt: number }>();
  refreshTokens = new Map<string, string>();
  desktopSessions = new Map<string, { provider: string; state: string; expiresAt: number }>();
  invites = new Map<string, Invite>();
  memberships = new Map<string, string>();
  /** Organisations by id; one created on the fly has its creator as owner. */
  organizations = new Map<string, Organization>();
  /** Role of a member by uid; a member without an entry is a plain member. */
  memberRoles = new Map<string, MemberRole>();
  /** Each user's settings pages: dictionary, speakers, preferences, API keys, webhooks. */
  userSettings = new Map<string, UserSettings>();
  oauthStates = new Map<string, { uid: string; provider: string; redirectUri: string }>();
  connections = new Map<string, Set<string>>();
  recordings = new Map<string, Record<string, unknown> & { id: string; ownerUid: string }>();
  drafts = new Map<string, unknown>();
  files = new Map<string, { ownerUid: string; committed: boolean; key: string }>();
  objects = new Map<string, { bytes: Buffer; contentType: string }>();
  // assistant chat: sessions and messages by id; `chatSeq` orders them (take ++chatSeq for a new one)
  chatSessions = new Map<string, ChatSession>();
  chatMessages = new Map<string, ChatMessage>();
  chatAttachments = new Map<string, ChatAttachment>();
  chatSeq = 0;
  // tasks: action items and the users' labels by id
  actionItems = new Map<string, ActionItem>();
  actionLabels = new Map<string, ActionLabel>();
  // calendar events by "<uid>/<event id>"
  calendarEvents = new Map<string, CalendarEvent>();
  private readonly secret = randomBytes(32);

  constructor(
    readonly projectId: string,
    readonly now: () => number = Date.now,
  ) {}

  userByEmail(email: string, provider = 'password'): User {
    for (const u of this.users.values()) if (u.email === email) return u;
    const t = this.now();
    const user: User = { uid: randomUUID().replace(/-/g, '').slice(0, 28), email, displayName: null, photoUrl: null, providers: [provider], createdAt: t, lastLoginAt: t };
    this.users.set(user.uid, user);
    return user;
  }

  issueCustomToken(uid: string): string {
    const token = `standin-custom.${randomBytes(24).toString('base64url')}`;
    this.customTokens.set(token, { uid, expiresAt: this.now() + CUSTOM_TOKEN_TTL_S * 1000 });
    return token;
  }

  /** Exchanges a custom token (once) for the user it names. */
  redeemCustomToken(token: string): User | null {
    const entry = this.customTokens.get(token);
    if (!entry) return null;
    this.customTokens.delete(token);
    if (entry.expiresAt <= this.now()) return null;
    return this.users.get(entry.uid) ?? null;
  }

  /** An unsigned JWT in the provider's emulator form, remembered so that the API can check it. */
  issueIdToken(user: User): { idToken: string; refreshToken: string } {
    const iat = Math.floor(this.now() / 1000);
    const payload = {
      iss: `https://securetoken.google.com/${this.projectId}`,
      aud: this.projectId,
      auth_time: iat,
      user_id: user.uid,
      sub: user.uid,
      iat,
      exp: iat + ID_TOKEN_TTL_S,
      email: user.email,
      email_verified: true,
      jti: randomBytes(8).toString('hex'),
      firebase: { identities: { email: [user.email] }, sign_in_provider: 'custom' },
    };
    const idToken = `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(payload))}.`;
    this.idTokens.set(idToken, { uid: user.uid, expiresAt: (iat + ID_TOKEN_TTL_S) * 1000 });
    const refreshToken = randomBytes(24).toString('base64url');
    this.refreshTokens.set(refreshToken, user.uid);
    user.lastLoginAt = this.now();
    return { idToken, refreshToken };
  }

  /** The user's role in their current organisation, or null without one. */
  roleOf(uid: string): MemberRole | null {
    const org = this.memberships.get(uid);
    if (!org) return null;
    return this.memberRoles.get(`${org}/${uid}`) ?? 'member';
  }

  /** Makes `uid` a member of `organizationId` with `role` (leaving any earlier organisation). */
  join(uid: string, organizationId: string, role: MemberRole): void {
    this.memberships.set(uid, organizationId);
    this.memberRoles.set(`${organizationId}/${uid}`, role);
  }

  userOfIdToken(token: string): User | null {
    const entry = this.idTokens.get(token);
    if (!entry || entry.expiresAt <= this.now()) return null;
    return this.users.get(entry.uid) ?? null;
  }

  newCode(): string {
    return String(randomInt(0, 1_000_000)).padStart(6, '0');
  }

  /** A storage address valid for `ttlS` seconds for one method on one key. */
  presign(origin: string, method: 'PUT' | 'GET', key: string, ttlS = 900): string {
    const expires = Math.floor(this.now() / 1000) + ttlS;
    const sig = this.sign(method, key, expires);
    return `${origin}/storage/${encodeURIComponent(key)}?method=${method}&expires=${expires}&sig=${sig}`;
  }

  checkPresigned(method: string, key: string, expires: string | null, sig: string | null): boolean {
    const exp = Number(expires);
    if (!sig || !Number.isFinite(exp) || exp * 1000 < this.now()) return false;
    return this.sign(method, key, exp) === sig;
  }

  private sign(method: string, key: string, expires: number): string {
    return createHmac('sha256', this.secret).update(`${method}\n${key}\n${expires}`).digest('hex');
  }
}
