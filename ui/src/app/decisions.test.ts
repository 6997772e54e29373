import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../bridge/fake';
import { setBridge } from '../bridge';
import { PermissionState, PermissionType, PermissionsModel, PlatformInfo, Timers } from '../permissions/permissions';
import { afterSignInRoute, guardDecision, GuardInput, onboardingCanContinue, onboardingDecision, screenName } from './decisions';

const LINUX: PlatformInfo = { name: 'linux', version: '6.1', display_name: 'Linux 6.1' };
const WINDOWS: PlatformInfo = { name: 'windows', version: '10', display_name: 'Windows 10' };
const MAC: PlatformInfo = { name: 'macos', version: '15', display_name: 'macOS 15' };

function statuses(mic: PermissionState, acc: PermissionState = 'notdetermined'): Record<PermissionType, PermissionState> {
  return { microphone: mic, accessibility: acc, screenrecording: 'notdetermined', autostart: 'notdetermined' };
}

const base: GuardInput = {
  authLoading: false,
  platformLoading: false,
  signedIn: true,
  requireSetup: true,
  desktop: true,
  onboardingDone: true,
  platform: WINDOWS,
  statuses: statuses('granted'),
  settledFlag: false,
};

describe('sign-in and setup guard', () => {
  it.each<[string, Partial<GuardInput>, ReturnType<typeof guardDecision>]>([
    ['waits for the sign-in state', { authLoading: true }, { kind: 'wait' }],
    ['waits for the platform', { platformLoading: true }, { kind: 'wait' }],
    ['sends a signed-out user to sign in', { signedIn: false }, { kind: 'redirect', to: '/login' }],
    ['renders /onboarding itself without the setup requirement', { requireSetup: false, onboardingDone: false }, { kind: 'render' }],
    ['renders in a browser without asking about permissions', { desktop: false, statuses: statuses('denied') }, { kind: 'render' }],
    ['sends a user without onboarding to /onboarding', { onboardingDone: false }, { kind: 'redirect', to: '/onboarding' }],
    ['renders when the microphone is granted', {}, { kind: 'render' }],
    ['waits while the microphone is still being checked', { statuses: statuses('checking') }, { kind: 'wait' }],
    ['waits while undetermined before the first check', { statuses: statuses('notdetermined') }, { kind: 'wait' }],
    ['after the first check, undetermined goes to onboarding', { statuses: statuses('notdetermined'), settledFlag: true }, { kind: 'redirect', to: '/onboarding' }],
    ['a denied microphone goes to onboarding', { statuses: statuses('denied') }, { kind: 'redirect', to: '/onboarding' }],
    ['a failed check goes to onboarding', { statuses: statuses('error') }, { kind: 'redirect', to: '/onboarding' }],
    ['macOS also needs accessibility', { platform: MAC, statuses: statuses('granted', 'denied') }, { kind: 'redirect', to: '/onboarding' }],
    ['macOS with both granted renders', { platform: MAC, statuses: statuses('granted', 'granted') }, { kind: 'render' }],
  ])('%s', (_name, patch, expected) => {
    expect(guardDecision({ ...base, ...patch })).toEqual(expected);
  });
});

describe('onboarding', () => {
  it.each([
    ['browser', { desktop: false }, { kind: 'redirect', to: '/app' }],
    ['checks pending', { checksDone: false }, { kind: 'wait' }],
    ['done before, microphone granted: straight on', { onboardingDone: true }, { kind: 'complete' }],
    ['first time on Windows: shows the page even when granted', { onboardingDone: false }, { kind: 'show' }],
    ['done before but microphone denied: shows the page', { onboardingDone: true, statuses: statuses('denied') }, { kind: 'show' }],
    ['macOS, first time, both granted: straight on', { platform: MAC, onboardingDone: false, statuses: statuses('granted', 'granted') }, { kind: 'complete' }],
    ['macOS, accessibility missing: shows the page', { platform: MAC, onboardingDone: true, statuses: statuses('granted', 'denied') }, { kind: 'show' }],
  ] as const)('%s', (_name, patch, expected) => {
    expect(onboardingDecision({ desktop: true, checksDone: true, platform: WINDOWS, statuses: statuses('granted'), onboardingDone: false, ...patch })).toEqual(expected);
  });

  it('the button: always on Windows and Linux, on macOS only with both granted', () => {
    expect(onboardingCanContinue(WINDOWS, statuses('denied'))).toBe(true);
    expect(onboardingCanContinue(LINUX, statuses('notdetermined'))).toBe(true);
    expect(onboardingCanContinue(MAC, statuses('granted', 'denied'))).toBe(false);
    expect(onboardingCanContinue(MAC, statuses('granted', 'granted'))).toBe(true);
  });

  // Onboarding completed, microphone denied, nothing further asked on this platform: the guard
  // of /app sends the user to /onboarding, which must stay there instead of sending them back.
  it.each([
    ['Windows, microphone denied', WINDOWS, statuses('denied')],
    ['Linux, microphone restricted', LINUX, statuses('restricted')],
    ['Windows, check failed', WINDOWS, statuses('error')],
    ['macOS, accessibility denied', MAC, statuses('granted', 'denied')],
  ])('guard and onboarding settle instead of looping: %s', (_name, platform, st) => {
    let route = '/app/tasks';
    const visited: string[] = [];
    for (let step = 0; step < 10; step++) {
      visited.push(route);
      if (route.startsWith('/app')) {
        const d = guardDecision({ ...base, platform, statuses: st, settledFlag: true });
        if (d.kind !== 'redirect') break;
        route = d.to;
      } else {
        const d = onboardingDecision({ desktop: true, checksDone: true, platform, statuses: st, onboardingDone: true });
        if (d.kind === 'complete') route = '/app';
        else break;
      }
    }
    expect(visited).toEqual(['/app/tasks', '/onboarding']);
  });

  it('after sign-in: onboarding first, unless done or in a browser', () => {
    expect(afterSignInRoute(true, false)).toBe('/onboarding');
    expect(afterSignInRoute(true, true)).toBe('/app');
    expect(afterSignInRoute(false, false)).toBe('/app');
  });
});

describe('screen names', () => {
  it.each([
    ['/app', 'home'],
    ['/app/settings/api-keys', 'settings_api_keys'],
    ['/app/recordings/abc', 'recording_detail'],
    ['/app/settings/speakers', 'app_settings_speakers'],
    ['/', 'unknown'],
  ])('%s -> %s', (path, name) => expect(screenName(path)).toBe(name));
});

/** Timers driven by the test. */
function manualTimers(): Timers & { advance(ms: number): Promise<void> } {
  let now = 0;
  let queue: { at: number; fn: () => void; id: number }[] = [];
  let nextId = 1;
  return {
    now: () => now,
    setTimeout(fn, ms) {
      const id = nextId++;
      queue.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimeout(h) {
      queue = queue.filter((t) => t.id !== h);
    },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        queue.sort((a, b) => a.at - b.at);
        const t = queue[0];
        if (!t || t.at > end) break;
        queue.shift();
        now = t.at;
        t.fn();
        for (let i = 0; i < 5; i++) await Promise.resolve();
        await new Promise((r) => setTimeout(r, 0));
      }
      now = end;
    },
  };
}

describe('permissions model with the bridge fake', () => {
  afterEach(() => setBridge(null));

  it('a newer check wins over an older one that answers later', async () => {
    const fake = installFakeBridge();
    const answers: ((v: unknown) => void)[] = [];
    fake.on('check_permission_status', () => new Promise((r) => answers.push(r)));
    const model = new PermissionsModel(manualTimers());
    const older = model.check('microphone');
    const newer = model.check('microphone');
    expect(model.get('microphone').status).toBe('checking');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]({ status: 'granted', can_request: false, requires_settings: false });
    await newer;
    answers[0]({ status: 'denied', can_request: true, requires_settings: false });
    await older;
    expect(model.get('microphone').status).toBe('granted');
  });

  it('a failed check stores "error" and passes the failure on', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeBridge();
    fake.on('check_permission_status', () => Promise.reject(new Error('no audio service')));
    const model = new PermissionsModel(manualTimers());
    await expect(model.check('microphone')).rejects.toBe('no audio service');
    expect(model.get('microphone')).toMatchObject({ status: 'error', error: 'no audio service' });
    vi.restoreAllMocks();
  });

  it('polls after a request until granted, then clears the requesting flag', async () => {
    const fake = installFakeBridge();
    const replies = ['notdetermined', 'notdetermined', 'granted'];
    fake.on('request_permission', () => null);
    fake.on('check_permission_status', () => ({ status: replies.shift() ?? 'granted', can_request: true, requires_settings: false }));
    const timers = manualTimers();
    const model = new PermissionsModel(timers);
    await model.request('microphone', 'notdetermined');
    expect(model.get('microphone').requesting).toBe(true);
    await timers.advance(4000);
    expect(model.get('microphone')).toMatchObject({ requesting: true, status: 'notdetermined' });
    await timers.advance(2000);
    expect(model.get('microphone')).toMatchObject({ requesting: false, status: 'granted' });
    expect(fake.calls.filter((c) => c.cmd === 'check_permission_status')).toHaveLength(3);
  });

  it('stops polling after 30 s, and at a denial only when the status changed to it', async () => {
    const fake = installFakeBridge();
    fake.on('request_permission', () => null);
    fake.on('check_permission_status', () => ({ status: 'denied', can_request: false, requires_settings: true }));
    const timers = manualTimers();
    const model = new PermissionsModel(timers);
    await model.request('microphone', 'denied'); // denied before: keep waiting for a change
    await timers.advance(28000);
    expect(model.get('microphone').requesting).toBe(true);
    await timers.advance(2000);
    expect(model.get('microphone').requesting).toBe(false);

    await model.request('accessibility', 'notdetermined'); // newly denied: stop at once
    await timers.advance(2000);
    expect(model.get('accessibility').requesting).toBe(false);
  });

  it('screen recording is not polled; outside the desktop everything is granted', async () => {
    const fake = installFakeBridge();
    fake.on('request_permission', () => null);
    const model = new PermissionsModel(manualTimers());
    await model.request('screenrecording');
    expect(model.get('screenrecording').requesting).toBe(false);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['request_permission']);

    setBridge(null);
    const browser = new PermissionsModel(manualTimers());
    await expect(browser.check('microphone')).resolves.toMatchObject({ status: 'granted' });
  });
});
