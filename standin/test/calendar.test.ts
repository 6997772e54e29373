import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { seedCalendarEvent } from '../src/calendarApi.ts';
import { startHarness, type Harness } from './support.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.close());

const seed = (uid: string, ev: Record<string, unknown>) => {
  const out = seedCalendarEvent(h.store, uid, ev);
  assert.notEqual(typeof out, 'string', String(out));
};
const range = (auth: Record<string, string>, query: string) => h.call('GET', `/api/v1/calendar/events/by-range?${query}`, undefined, auth);
const ids = (r: { data: any }) => r.data.events.map((e: any) => e.id);

describe('calendar events by range', () => {
  it('answers the events overlapping the range, call events unless includeAll, by provider, the user\'s own only', async () => {
    const ann = h.user('ann.cal@example.com');
    const bob = h.user('bob.cal@example.com');
    seed(ann.uid, {
      id: 'standup', summary: 'Standup', startTime: '2026-03-04T09:00:00Z', endTime: '2026-03-04T09:30:00Z', meetingLink: 'https://us02web.zoom.us/j/123',
      attendees: [{ displayName: 'Ann', email: 'ann@example.com' }, { displayName: 'Cy' }],
    });
    seed(ann.uid, { id: 'focus', title: 'Focus time', startTime: '2026-03-04T10:00:00Z', endTime: '2026-03-04T12:00:00Z' });
    seed(ann.uid, { id: 'review', summary: 'Review', startTime: '2026-03-04T11:00', endTime: '2026-03-04T11:45', provider: 'outlook', meetingLink: 'https://teams.microsoft.com/l/meetup-join/1' });
    seed(ann.uid, { id: 'early', summary: 'Ends at nine', startTime: '2026-03-04T08:00:00Z', endTime: '2026-03-04T09:00:00Z', isCallEvent: true });
    seed(ann.uid, { id: 'tomorrow', summary: 'Tomorrow', startTime: '2026-03-05T09:00:00Z', endTime: '2026-03-05T10:00:00Z', meetingLink: 'https://meet.google.com/abc-defg-hij' });
    seed(bob.uid, { id: 'bobs', summary: 'Bob meeting', startTime: '2026-03-04T09:00:00Z', endTime: '2026-03-04T10:00:00Z', meetingLink: 'https://zoom.us/j/9' });

    const window = 'from=2026-03-04T09:00:00.000Z&to=2026-03-04T11:30:00.000Z';
    const cases: [string, string[]][] = [
      [`${window}&includeAll=true&provider=all`, ['standup', 'focus', 'review']],
      [`${window}&includeAll=false&provider=all`, ['standup', 'review']],
      [`${window}&includeAll=true&provider=outlook`, ['review']],
      ['from=2026-03-04T00:00:00Z&to=2026-03-06T00:00:00Z&includeAll=false&provider=google', ['early', 'standup', 'tomorrow']],
      ['from=2026-03-06T00:00:00Z&to=2026-03-07T00:00:00Z&includeAll=true&provider=all', []],
    ];
    for (const [query, expected] of cases) assert.deepEqual(ids(await range(ann.auth, query)), expected, query);
    assert.deepEqual(ids(await range(bob.auth, `${window}&includeAll=true&provider=all`)), ['bobs']);

    const [standup] = (await range(ann.auth, `${window}&includeAll=true&provider=all`)).data.events;
    assert.equal(standup.startTime, '2026-03-04T09:00:00.000Z');
    assert.equal(standup.summary, 'Standup');
    assert.equal(standup.isCallEvent, true);
    assert.equal(standup.attendeeCount, 2);
    assert.deepEqual(standup.metadata.attendees.map((a: any) => a.displayName), ['Ann', 'Cy']);
    assert.deepEqual([standup.classification.platform, standup.classification.meetingLink, standup.classification.isCallEvent], ['zoom', 'https://us02web.zoom.us/j/123', true]);
    assert.equal(typeof standup.classification.confidence, 'number');
    const review = (await range(ann.auth, `${window}&includeAll=true&provider=outlook`)).data.events[0];
    assert.equal(review.startTime, '2026-03-04T11:00:00.000Z', 'a time without a zone is UTC');
    assert.equal(review.classification.platform, 'teams');
  });

  it('refuses malformed ranges and choices', async () => {
    const { auth } = h.user('bad.cal@example.com');
    const cases: [string, RegExp][] = [
      ['to=2026-03-04T00:00:00Z', /from and to/],
      ['from=yesterday&to=2026-03-04T00:00:00Z', /from and to/],
      ['from=2026-03-05T00:00:00Z&to=2026-03-04T00:00:00Z', /not be after/],
      ['from=2024-01-01T00:00:00Z&to=2026-01-01T00:00:00Z', /366 days/],
      ['from=2026-03-04T00:00:00Z&to=2026-03-05T00:00:00Z&includeAll=yes', /includeAll/],
      ['from=2026-03-04T00:00:00Z&to=2026-03-05T00:00:00Z&provider=icloud', /provider/],
    ];
    for (const [query, error] of cases) {
      const r = await range(auth, query);
      assert.equal(r.status, 400, query);
      assert.match(r.data.error, error);
    }
    assert.equal((await h.call('GET', '/api/v1/calendar/events/by-range?from=2026-03-04T00:00:00Z&to=2026-03-05T00:00:00Z')).status, 401);
  });
});

describe('smart calendar window', () => {
  it('covers whole days from pastDays before today to futureDays after it', async () => {
    const { uid, auth } = h.user('smart@example.com');
    const today = Math.floor(Date.now() / 86_400_000) * 86_400_000;
    const at = (days: number, hour: number) => new Date(today + days * 86_400_000 + hour * 3_600_000).toISOString();
    for (const [id, days] of [['yesterday', -1], ['today', 0], ['in3', 3], ['in4', 4]] as const)
      seed(uid, { id, summary: id, startTime: at(days, 10), endTime: at(days, 11), meetingLink: 'https://zoom.us/j/1' });
    const smart = (q: string) => h.call('GET', `/api/v1/calendar/events/smart?${q}`, undefined, auth);
    assert.deepEqual(ids(await smart('pastDays=0&futureDays=3&includeAll=true&provider=all')), ['today', 'in3']);
    assert.deepEqual(ids(await smart('pastDays=1&futureDays=4&includeAll=true&provider=all')), ['yesterday', 'today', 'in3', 'in4']);
    for (const q of ['pastDays=-1', 'futureDays=99', 'futureDays=two']) assert.equal((await smart(q)).status, 400, q);
  });
});

describe('seeding events over HTTP', () => {
  it('seeds a user named by e-mail all or nothing, replaces by id, and clears', async () => {
    const email = 'seeded@example.com';
    const { auth } = h.user(email);
    const ev = (id: string, summary: string) => ({ id, summary, startTime: '2026-06-01T09:00:00Z', endTime: '2026-06-01T10:00:00Z' });
    const q = 'from=2026-06-01T00:00:00Z&to=2026-06-02T00:00:00Z&includeAll=true&provider=all';

    const bad = await h.call('POST', '/standin/calendar/events', { email, events: [ev('a', 'A'), { summary: 'no times' }] });
    assert.equal(bad.status, 400);
    assert.match(bad.data.error, /^events\[1\]: startTime and endTime/);
    assert.deepEqual(ids(await range(auth, q)), [], 'nothing of a refused batch is kept');
    assert.equal((await h.call('POST', '/standin/calendar/events', { events: [ev('a', 'A')] })).status, 400);

    assert.equal((await h.call('POST', '/standin/calendar/events', { email, events: [ev('a', 'A'), ev('b', 'B')] })).status, 201);
    assert.equal((await h.call('POST', '/standin/calendar/events', { email: 'SEEDED@example.com', events: [ev('a', 'A renamed')] })).status, 201);
    assert.deepEqual((await range(auth, q)).data.events.map((e: any) => e.summary), ['A renamed', 'B']);
    assert.equal((await h.call('DELETE', `/standin/calendar/events?email=${email}`)).status, 200);
    assert.deepEqual(ids(await range(auth, q)), []);
  });
});
