// The user's calendar events as the interface reads them: by time range and the "smart" window
// around today (whole UTC days). The stand-in syncs no real calendar: events are seeded per user,
// by tests through `seedCalendarEvent` or over HTTP with POST /standin/calendar/events, and are
// answered with the fields the interface normalises (id, eventId, calendarId, provider, summary,
// startTime, endTime, meetingLink, isCallEvent, attendeeCount, metadata.attendees,
// classification, recording, briefing, createdAt, updatedAt).
import { randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';
import { iso, isoMs, isObject, intParam } from './validate.ts';

export interface CalendarEvent {
  id: string;
  ownerUid: string;
  eventId: string;
  calendarId: string;
  provider: 'google' | 'outlook';
  summary: string;
  description: string | null;
  location: string | null;
  startMs: number;
  endMs: number;
  meetingLink: string | null;
  isCallEvent: boolean;
  attendees: { displayName: string; email: string | null }[];
  classification: Record<string, unknown> | null;
  recording: unknown;
  briefing: unknown;
  createdAt: number;
  updatedAt: number;
}

export const MAX_RANGE_DAYS = 366;
export const MAX_SMART_DAYS = 31;
const DAY_MS = 86_400_000;

const LINK_PLATFORMS: [RegExp, string][] = [
  [/(^|\.)zoom\.us$/, 'zoom'],
  [/^meet\.google\.com$/, 'google_meet'],
  [/^teams\.(microsoft|live)\.com$/, 'teams'],
  [/(^|\.)webex\.com$/, 'webex'],
  [/(^|\.)slack\.com$/, 'slack'],
];

/** The meeting platform of a link (zoom, google_meet, teams, webex, slack), or null. */
export function platformOfLink(link: string): string | null {
  try {
    const host = new URL(link).hostname.toLowerCase();
    return LINK_PLATFORMS.find(([re]) => re.test(host))?.[1] ?? null;
  } catch {
    return null;
  }
}

const keyOf = (uid: string, id: string) => `${uid}/${id}`;

/**
 * Checks one event of the user without storing it. Fields: startTime and
 * endTime (ISO, required), summary or title, id, eventId, calendarId, provider ("google" or
 * "outlook"), meetingLink, isCallEvent, attendees [{displayName, email}], description, location,
 * classification, recording, briefing, updatedAt. Answers the event or the reason it is refused.
 */
export function parseCalendarEvent(store: Store, uid: string, input: Record<string, unknown>): CalendarEvent | string {
  const startMs = isoMs(input.startTime);
  const endMs = isoMs(input.endTime);
  if (startMs === null || endMs === null) return 'startTime and endTime must be ISO 8601 times';
  if (endMs < startMs) return 'endTime must not be before startTime';
  const text = (k: string, max = 500): string | null | undefined => {
    const v = input[k];
    if (v === undefined || v === null) return null;
    return typeof v === 'string' && v.length <= max ? v : undefined;
  };
  const summary = input.summary !== undefined && input.summary !== null ? text('summary') : text('title');
  const id = text('id', 200);
  const eventId = text('eventId', 200);
  const calendarId = text('calendarId', 200);
  const description = text('description', 10_000);
  const location = text('location');
  const meetingLink = text('meetingLink', 2000);
  for (const [k, v] of Object.entries({ summary, id, eventId, calendarId, description, location, meetingLink })) if (v === undefined) return `${k} must be a text`;
  if (meetingLink && !/^https?:\/\//i.test(meetingLink)) return 'meetingLink must be an http or https address';
  const provider = input.provider ?? 'google';
  if (provider !== 'google' && provider !== 'outlook') return 'provider must be google or outlook';
  if (input.isCallEvent !== undefined && typeof input.isCallEvent !== 'boolean') return 'isCallEvent must be true or false';
  const rawAttendees = input.attendees ?? [];
  if (!Array.isArray(rawAttendees) || rawAttendees.length > 500) return 'attendees must be a list';
  const attendees: CalendarEvent['attendees'] = [];
  for (const a of rawAttendees) {
    if (!isObject(a) || typeof a.displayName !== 'string' || (a.email !== undefined && a.email !== null && typeof a.email !== 'string')) return 'each attendee needs a displayName';
    attendees.push({ displayName: a.displayName, email: (a.email as string | undefined) ?? null });
  }
  if (input.classification !== undefined && input.classification !== null && !isObject(input.classification)) return 'classification must be an object';
  const updatedAt = input.updatedAt === undefined ? store.now() : isoMs(input.updatedAt);
  if (updatedAt === null) return 'updatedAt must be an ISO 8601 time';

  const isCallEvent = typeof input.isCallEvent === 'boolean' ? input.isCallEvent : Boolean(meetingLink);
  const classification = isObject(input.classification)
    ? input.classification
    : meetingLink
      ? { isCallEvent: true, confidence: 0.95, indicators: ['meeting_link'], meetingLink, platform: platformOfLink(meetingLink) }
      : null;
  const eventKey = id || randomUUID();
  const previous = store.calendarEvents.get(keyOf(uid, eventKey));
  const ev: CalendarEvent = {
    id: eventKey,
    ownerUid: uid,
    eventId: eventId || eventKey,
    calendarId: calendarId || 'primary',
    provider,
    summary: summary ?? '',
    description: description ?? null,
    location: location ?? null,
    startMs,
    endMs,
    meetingLink: meetingLink ?? null,
    isCallEvent,
    attendees,
    classification,
    recording: input.recording ?? null,
    briefing: input.briefing ?? null,
    createdAt: previous?.createdAt ?? store.now(),
    updatedAt,
  };
  return ev;
}

/** Adds (or, for an id the user already has, replaces) one event of the user. */
export function seedCalendarEvent(store: Store, uid: string, input: Record<string, unknown>): CalendarEvent | string {
  const ev = parseCalendarEvent(store, uid, input);
  if (typeof ev !== 'string') store.calendarEvents.set(keyOf(uid, ev.id), ev);
  return ev;
}

export function calendarEventView(ev: CalendarEvent) {
  return {
    id: ev.id,
    eventId: ev.eventId,
    calendarId: ev.calendarId,
    provider: ev.provider,
    summary: ev.summary,
    title: ev.summary,
    description: ev.description,
    startTime: iso(ev.startMs),
    endTime: iso(ev.endMs),
    meetingLink: ev.meetingLink,
    isCallEvent: ev.isCallEvent,
    attendeeCount: ev.attendees.length,
    metadata: { attendees: ev.attendees, location: ev.location },
    classification: ev.classification,
    recording: ev.recording,
    briefing: ev.briefing,
    createdAt: iso(ev.createdAt),
    updatedAt: iso(ev.updatedAt),
  };
}

type Authed = (h: (req: Request, user: User) => Reply | Promise<Reply>) => Handler;

export function calendarRoutes(router: Router, store: Store, authed: Authed): void {
  /** includeAll and provider of both reads; null when both are acceptable. */
  const choices = (q: URLSearchParams): { includeAll: boolean; provider: string } | string => {
    const includeAll = q.get('includeAll') ?? 'false';
    if (includeAll !== 'true' && includeAll !== 'false') return 'includeAll must be true or false';
    const provider = q.get('provider') ?? 'all';
    if (!['all', 'google', 'outlook'].includes(provider)) return 'provider must be all, google or outlook';
    return { includeAll: includeAll === 'true', provider };
  };
  /** The user's events overlapping [from, to], by start; without includeAll only call events. */
  const eventsIn = (uid: string, from: number, to: number, c: { includeAll: boolean; provider: string }) =>
    [...store.calendarEvents.values()]
      .filter((ev) => ev.ownerUid === uid)
      .filter((ev) => (ev.startMs < to && ev.endMs > from) || (ev.startMs >= from && ev.startMs <= to))
      .filter((ev) => c.provider === 'all' || ev.provider === c.provider)
      .filter((ev) => c.includeAll || ev.isCallEvent || ev.classification?.isCallEvent === true)
      .sort((a, b) => a.startMs - b.startMs || a.endMs - b.endMs || (a.id < b.id ? -1 : 1))
      .map(calendarEventView);

  router.on('GET', '/api/v1/calendar/events/by-range', authed((req, u) => {
    const from = isoMs(req.query.get('from'));
    const to = isoMs(req.query.get('to'));
    if (from === null || to === null) return json(400, { error: 'from and to must be ISO 8601 times' });
    if (from > to) return json(400, { error: 'from must not be after to' });
    if (to - from > MAX_RANGE_DAYS * DAY_MS) return json(400, { error: `The range must span at most ${MAX_RANGE_DAYS} days` });
    const c = choices(req.query);
    if (typeof c === 'string') return json(400, { error: c });
    return json(200, { success: true, events: eventsIn(u.uid, from, to, c) });
  }));

  router.on('GET', '/api/v1/calendar/events/smart', authed((req, u) => {
    const pastDays = intParam(req.query, 'pastDays', 0, 0, MAX_SMART_DAYS);
    if (typeof pastDays === 'string') return json(400, { error: pastDays });
    const futureDays = intParam(req.query, 'futureDays', 7, 0, MAX_SMART_DAYS);
    if (typeof futureDays === 'string') return json(400, { error: futureDays });
    const c = choices(req.query);
    if (typeof c === 'string') return json(400, { error: c });
    const today = Math.floor(store.now() / DAY_MS) * DAY_MS;
    return json(200, { success: true, events: eventsIn(u.uid, today - pastDays * DAY_MS, today + (futureDays + 1) * DAY_MS - 1, c) });
  }));

  // Stand-in only: seed or clear a user's events, named by uid or e-mail address.
  const ownerOf = (v: Record<string, unknown> | URLSearchParams): string | null => {
    const get = (k: string) => (v instanceof URLSearchParams ? v.get(k) : typeof v[k] === 'string' ? (v[k] as string) : null);
    const uid = get('uid');
    if (uid) return store.users.has(uid) ? uid : null;
    const email = get('email')?.trim().toLowerCase();
    return email ? store.userByEmail(email).uid : null;
  };
  router.on('POST', '/standin/calendar/events', (req) => {
    const uid = ownerOf(req.body);
    if (!uid) return json(400, { error: 'uid (of a known user) or email is required' });
    if (!Array.isArray(req.body.events) || !req.body.events.every(isObject)) return json(400, { error: 'events must be a list of objects' });
    const parsed: CalendarEvent[] = [];
    for (const [i, input] of (req.body.events as Record<string, unknown>[]).entries()) {
      const ev = parseCalendarEvent(store, uid, input);
      if (typeof ev === 'string') return json(400, { error: `events[${i}]: ${ev}` });
      parsed.push(ev);
    }
    for (const ev of parsed) store.calendarEvents.set(keyOf(uid, ev.id), ev);
    return json(201, { success: true, events: parsed.map(calendarEventView) });
  });
  router.on('DELETE', '/standin/calendar/events', (req) => {
    const uid = ownerOf(req.query);
    if (!uid) return json(400, { error: 'uid (of a known user) or email is required' });
    for (const [k, ev] of store.calendarEvents) if (ev.ownerUid === uid) store.calendarEvents.delete(k);
    return json(200, { success: true });
  });
}
