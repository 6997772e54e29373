import { describe, expect, it } from 'vitest';
import { exchangePath, parseOAuthState, returnAddress } from './oauthReturn';

const enc = (o: unknown) => btoa(JSON.stringify(o)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

describe('authorisation return page', () => {
  it.each([
    [`${enc({ provider: 'notion', origin: 'https://app.velkin.test', platform: 'web' })}.sig`, { provider: 'notion', origin: 'https://app.velkin.test', platform: 'web' }],
    [enc({ provider: 'google-calendar', platform: 'desktop' }), { provider: 'google-calendar', origin: null, platform: 'desktop' }],
    [enc({ provider: 'evil', platform: 'tv' }), { provider: null, origin: null, platform: null }],
    ['%%%', { provider: null, origin: null, platform: null }],
  ])('state %s', (state, info) => expect(parseOAuthState(state)).toEqual(info));

  it.each([
    ['google-calendar', '/api/v2/calendar/google/exchange-code'],
    ['outlook-calendar', '/api/v2/calendar/outlook/exchange-code'],
    ['linear', '/api/v2/integrations/linear/exchange-code'],
  ])('%s exchanges at %s', (p, path) => expect(exchangePath(p)).toBe(path));

  it.each([
    ['https://other.velkin.test', ['https://other.velkin.test'], 'https://other.velkin.test/app/settings/integrations?connected=asana&label=Asana'],
    ['https://other.velkin.test/some/path', ['https://other.velkin.test'], 'https://other.velkin.test/app/settings/integrations?connected=asana&label=Asana'],
    ['https://evil.test', ['https://other.velkin.test'], null],
    ['https://app.velkin.test', ['https://app.velkin.test'], null],
    ['javascript:alert(1)', ['javascript:alert(1)'], null],
    [null, [], null],
  ])('state origin %s with allow-list %j', (origin, allowed, external) => {
    expect(returnAddress(origin, 'https://app.velkin.test', allowed, 'asana').external).toBe(external);
  });
});
