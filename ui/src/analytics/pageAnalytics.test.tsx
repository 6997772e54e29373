// @vitest-environment jsdom
// The page-level wiring of the analytics client: the main page's session around its routes, the
// device's distinct id across reloads, and the page-leave event.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnalyticsSession, ScreenTracker } from '../app/App';
import { setSettingsForTests, settingsFrom } from '../settings/settings';
import { Analytics, ANONYMOUS_ID_KEY, type AnalyticsSink } from './analytics';
import { analytics, currentPath, setAnalyticsForTests } from './shared';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setAnalyticsForTests(null);
  setSettingsForTests(null);
  vi.unstubAllGlobals();
  localStorage.clear();
  document.body.innerHTML = '';
  history.replaceState(null, '', '/');
});

describe('main page analytics session', () => {
  it('starts before the first screen view, which carries its id; unloading ends it', async () => {
    const events: { event: string; props: Record<string, unknown> }[] = [];
    const sink: AnalyticsSink = { capture: (event, props) => events.push({ event, props }), identify: () => {}, reset: () => {} };
    let n = 0;
    setAnalyticsForTests(new Analytics({ sink, desktop: true, newId: () => `s${++n}` }));
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <AnalyticsSession>
          <MemoryRouter initialEntries={['/app/tasks']}>
            <ScreenTracker />
          </MemoryRouter>
        </AnalyticsSession>,
      ),
    );
    expect(events.map((e) => [e.event, e.props.session_id])).toEqual([
      ['session_start', 's2'],
      ['screen_viewed', 's2'],
    ]);
    expect(events[1].props.screen_name).toBe('tasks');
    window.dispatchEvent(new Event('pagehide'));
    expect(events.at(-1)).toMatchObject({ event: 'session_end', props: { session_id: 's2' } });
    await act(async () => root.unmount());
  });
});

describe('page analytics client', () => {
  function sentEvents(fetch: ReturnType<typeof vi.fn>) {
    return fetch.mock.calls.filter(([url]) => String(url).endsWith('/capture/')).map(([, init]) => JSON.parse(String((init as RequestInit).body)));
  }

  it('keeps the device distinct id across reloads and reports leaving the page with its route', () => {
    setSettingsForTests(settingsFrom({ VITE_VELKIN_ANALYTICS_KEY: 'k', VITE_VELKIN_ANALYTICS_HOST: 'http://a.test' }));
    const fetch = vi.fn(async () => new Response('{"featureFlags":{}}'));
    vi.stubGlobal('fetch', fetch);
    history.replaceState(null, '', '/index.html#/app/settings/language');

    analytics().track('clicked');
    const kept = localStorage.getItem(ANONYMOUS_ID_KEY);
    expect(kept).toMatch(/^[0-9a-f-]{36}$/);
    window.dispatchEvent(new Event('pagehide'));

    setAnalyticsForTests(null); // a reload: a new client from the same storage
    analytics().track('clicked again');

    const sent = sentEvents(fetch);
    expect(sent.map((e) => [e.event, e.distinct_id])).toEqual([
      ['clicked', kept],
      ['$pageleave', kept],
      ['clicked again', kept],
    ]);
    expect(sent[1].properties.path).toBe('/app/settings/language');
    expect(sent[0].properties.session_id).not.toBe(sent[2].properties.session_id);
  });

  it('keeps nothing in storage while analytics is off', () => {
    setSettingsForTests(settingsFrom({}));
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    analytics().track('clicked');
    window.dispatchEvent(new Event('pagehide'));
    expect(localStorage.getItem(ANONYMOUS_ID_KEY)).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    [{ pathname: '/index.html', hash: '#/app/tasks' }, '/app/tasks'],
    [{ pathname: '/index.html', hash: '#/app/recordings/r1?tab=summary' }, '/app/recordings/r1'],
    [{ pathname: '/overlay.html', hash: '' }, '/overlay.html'],
    [{ pathname: '/app/share/abc', hash: '#section' }, '/app/share/abc'],
  ])('the route of %j is %s', (location, path) => {
    expect(currentPath(location)).toBe(path);
  });
});
