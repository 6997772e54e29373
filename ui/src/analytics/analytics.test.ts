import { describe, expect, it, vi } from 'vitest';
import { Analytics, AnalyticsSink, httpFlagFetcher, type FlagFetcher } from './analytics';

function setup(sinkOn = true, flags: FlagFetcher | null = null) {
  const events: { event: string; props: Record<string, unknown> }[] = [];
  const sink: AnalyticsSink = {
    capture: (event, props) => events.push({ event, props }),
    identify: (id, props) => events.push({ event: '$identify', props: { id, ...props } }),
    reset: () => events.push({ event: '$reset', props: {} }),
  };
  let now = Date.UTC(2026, 0, 1);
  let n = 0;
  const a = new Analytics({ sink: sinkOn ? sink : null, flags, desktop: true, now: () => now, newId: () => `s${++n}` });
  return { a, events, advance: (ms: number) => (now += ms) };
}

describe('analytics', () => {
  it('every event carries platform, version, session, time and user', () => {
    const { a, events } = setup();
    a.startSession();
    expect(events[0]).toEqual({
      event: 'session_start',
      props: {
        session_start_time: '2026-01-01T00:00:00.000Z',
        platform: 'desktop',
        app_version: '0.3.77',
        session_id: 's2',
        timestamp: '2026-01-01T00:00:00.000Z',
        user_id: null,
      },
    });
  });

  it('a screen change reports the exit of the previous screen with its time and actions', () => {
    const { a, events, advance } = setup();
    a.startSession();
    a.screenView('/app');
    a.track('recording_started');
    a.track('recording_started');
    a.track('api_error'); // not an action
    a.reportScrollDepth(40);
    a.reportScrollDepth(25);
    advance(1500);
    a.screenView('/app/recordings/abc');
    const exit = events.find((e) => e.event === 'screen_exit')!;
    expect(exit.props).toMatchObject({ screen_name: 'home', time_on_screen_ms: 1500, actions_count: 2, actions_summary: { recording_started: 2 }, scroll_depth_pct: 40 });
    const views = events.filter((e) => e.event === 'screen_viewed').map((e) => [e.props.screen_name, e.props.previous_screen]);
    expect(views).toEqual([
      ['home', null],
      ['recording_detail', 'home'],
    ]);
  });

  it('identifying reports the app opening once per session; session end carries the duration', () => {
    const { a, events, advance } = setup();
    a.startSession();
    const user = { uid: 'u1', email: 'a@b.co', displayName: null, provider: 'google' };
    a.identify(user);
    a.track('clicked');
    expect(events.at(-1)!.props.user_id).toBe('u1');
    a.setUserTraits({ uid: 'other' }, { plan: 'x' }); // a late answer for someone else
    a.setUserTraits(user, { plan: 'pro', empty: '' });
    a.setUserTraits(user, {});
    expect(events.filter((e) => e.event === 'app_opened')).toHaveLength(1);
    expect(events.filter((e) => e.event === '$identify').map((e) => e.props)).toEqual([
      { id: 'u1', platform: 'desktop', email: 'a@b.co', name: null, provider: 'google' },
      { id: 'u1', plan: 'pro' },
    ]);
    expect(events.find((e) => e.event === 'app_opened')!.props.user_id).toBe('u1');
    advance(61_500);
    a.endSession();
    expect(events.at(-1)!.props).toMatchObject({ session_duration_seconds: 62, session_duration_ms: 61_500 });
  });

  it('feature flags are off until set up and set; a value stays until a new set arrives', () => {
    const off = setup(false).a;
    off.setFlags({ desktop_compact_player: true });
    expect(off.isFeatureEnabled('desktop_compact_player')).toBe(false);
    const { a } = setup();
    expect(a.isFeatureEnabled('desktop_compact_player')).toBe(false);
    a.setFlags({ desktop_compact_player: true, 'desktop-team-management': 'variant-a', littlebird: false });
    expect(a.isFeatureEnabled('desktop_compact_player')).toBe(true);
    expect(a.isFeatureEnabled('desktop-team-management')).toBe(true);
    expect(a.isFeatureEnabled('littlebird')).toBe(false);
    a.setFlags({});
    expect(a.isFeatureEnabled('desktop_compact_player')).toBe(false);
  });

  it('flags are fetched for the session, then for the signed-in user, then again after sign-out', async () => {
    const asked: string[] = [];
    const byId: Record<string, Record<string, unknown>> = { s1: {}, u1: { 'littlebird-integration': true } };
    const { a } = setup(true, async (id) => (asked.push(id), byId[id] ?? {}));
    let changes = 0;
    a.subscribeFlags(() => changes++);
    await a.reloadFlags();
    expect(a.isFeatureEnabled('littlebird-integration')).toBe(false);
    a.identify({ uid: 'u1', email: null, displayName: null, provider: 'google' });
    await vi.waitFor(() => expect(a.isFeatureEnabled('littlebird-integration')).toBe(true));
    a.identify({ uid: 'u1', email: null, displayName: null, provider: 'google' }); // same user: no new request
    a.reset();
    await vi.waitFor(() => expect(a.isFeatureEnabled('littlebird-integration')).toBe(false));
    expect(asked).toEqual(['s1', 'u1', 's1']);
    expect(changes).toBe(3);
  });

  it('a failed fetch keeps the values read before; only the latest request counts', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const answers: ((v: Record<string, unknown>) => void)[] = [];
    let fail = false;
    const { a } = setup(true, (id) => (fail ? Promise.reject(new Error(`down for ${id}`)) : new Promise((r) => answers.push(r))));
    const first = a.reloadFlags();
    const second = a.reloadFlags();
    answers[1]({ desktop_recording_editor: true });
    await second;
    answers[0]({ desktop_recording_editor: false }); // stale answer arrives late
    await first;
    expect(a.isFeatureEnabled('desktop_recording_editor')).toBe(true);
    fail = true;
    await a.reloadFlags();
    expect(a.isFeatureEnabled('desktop_recording_editor')).toBe(true);
  });

  it('without analytics set up no flags are asked for', async () => {
    const fetchFlags = vi.fn(async () => ({ x: true }));
    const { a } = setup(false, fetchFlags);
    await a.reloadFlags();
    expect(fetchFlags).not.toHaveBeenCalled();
    expect(a.isFeatureEnabled('x')).toBe(false);
  });
});

describe('flags endpoint', () => {
  const answer = (status: number, body: unknown) => async () => ({ ok: status >= 200 && status < 300, status, json: async () => body });

  it('posts the key and distinct id to the host without a doubled slash', async () => {
    const post = vi.fn(answer(200, { featureFlags: { a: true } }));
    await expect(httpFlagFetcher('k', 'http://h.test/', post)('u1')).resolves.toEqual({ a: true });
    expect(post).toHaveBeenCalledWith('http://h.test/flags/?v=2', JSON.stringify({ api_key: 'k', distinct_id: 'u1' }));
  });

  it.each([
    ['an error status', answer(401, { error: 'Invalid project key' }), 'feature flags failed with status 401'],
    ['no flag set', answer(200, {}), 'feature flags answer without a flag set'],
    ['a list instead of a set', answer(200, { featureFlags: ['a'] }), 'feature flags answer without a flag set'],
    ['an empty body', answer(200, null), 'feature flags answer without a flag set'],
  ])('refuses %s', async (_what, post, text) => {
    await expect(httpFlagFetcher('k', 'http://h.test', post)('u1')).rejects.toThrow(text);
  });
});
