// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setSettingsForTests, settingsFrom } from '../settings/settings';
import { mountPage } from '../shared/mountPage';
import { CrashReporter } from './crashReport';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ADDRESS = 'https://0123456789abcdef0123456789abcdef@r.test/1';

function rejection(reason: unknown): Event {
  // jsdom has no PromiseRejectionEvent; the listener reads only `reason`.
  return Object.assign(new Event('unhandledrejection'), { reason });
}

describe('uncaught errors', () => {
  const cleanups: (() => void)[] = [];
  afterEach(() => {
    cleanups.splice(0).forEach((c) => c());
    vi.unstubAllGlobals();
    setSettingsForTests(null);
    document.body.innerHTML = '';
  });

  it.each([
    ['an error event with its error', () => new ErrorEvent('error', { message: 'Uncaught TypeError: x', error: new TypeError('x is undefined') }), 'TypeError', 'x is undefined', 'window.error'],
    ['an error event without an error object', () => new ErrorEvent('error', { message: 'Script error.' }), 'Error', 'Script error.', 'window.error'],
    ['a rejection with an error', () => rejection(new RangeError('too far')), 'RangeError', 'too far', 'window.unhandledrejection'],
    ['a rejection with a plain value', () => rejection('gave up'), 'Error', 'gave up', 'window.unhandledrejection'],
  ])('%s is reported once, after its breadcrumb', (_, event, type, value, crumb) => {
    const sent: any[] = [];
    const r = new CrashReporter({ address: ADDRESS, desktop: true, buildId: '', send: (_url, body) => sent.push(JSON.parse(body)) });
    cleanups.push(r.install(window, { breadcrumbs: true }));
    window.dispatchEvent(event());
    expect(sent).toHaveLength(1);
    expect(sent[0].exception.values[0]).toMatchObject({ type, value });
    expect(sent[0].breadcrumbs.values.map((b: { message: string }) => b.message)).toEqual([crumb]);
  });

  it('sends nothing without a report address, and nothing once uninstalled', () => {
    const sent: string[] = [];
    const off = new CrashReporter({ address: '', desktop: true, buildId: '', send: (_url, body) => sent.push(body) });
    cleanups.push(off.install(window, { breadcrumbs: true }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', error: new Error('boom') }));
    window.dispatchEvent(rejection(new Error('nope')));
    expect(sent).toEqual([]);

    const on = new CrashReporter({ address: ADDRESS, desktop: true, buildId: '', send: (_url, body) => sent.push(body) });
    on.install(window)();
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', error: new Error('boom') }));
    expect(sent).toEqual([]);
  });

  it('a companion page reports its uncaught errors without the main page breadcrumbs', async () => {
    setSettingsForTests(settingsFrom({ VITE_VELKIN_CRASH_REPORT_ADDRESS: ADDRESS }));
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response('{}'));
    vi.stubGlobal('fetch', fetch);
    const root = document.createElement('div');
    root.id = 'overlay-root';
    document.body.appendChild(root);
    await act(async () => mountPage(<p>overlay</p>, 'overlay-root'));
    window.dispatchEvent(rejection(new Error('overlay state lost')));
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toMatch(/^https:\/\/r\.test\/api\/1\/store\//);
    const body = JSON.parse(String(init.body));
    expect(body.exception.values[0].value).toBe('overlay state lost');
    expect(body.breadcrumbs.values).toEqual([]);
  });
});
