import { describe, expect, it } from 'vitest';
import { CrashReporter, MAX_BREADCRUMBS, parseReportAddress, releaseName } from './crashReport';

const KEY = '0123456789abcdef0123456789abcdef';

describe('crash reports', () => {
  it.each([
    [`https://${KEY}@reports.example.com/42`, { publicKey: KEY, storeUrl: 'https://reports.example.com/api/42/store/' }],
    [`http://${KEY}@127.0.0.1:9000/7`, { publicKey: KEY, storeUrl: 'http://127.0.0.1:9000/api/7/store/' }],
    ['', null],
    ['not an address', null],
    [`https://short@reports.example.com/42`, null],
    [`https://${KEY}@reports.example.com/`, null],
    [`ftp://${KEY}@reports.example.com/42`, null],
  ])('%j', (address, expected) => {
    expect(parseReportAddress(address)).toEqual(expected);
  });

  it('names the release after the app tag unless the version already carries one', () => {
    expect(releaseName('0.3.77')).toBe('desktop-app@0.3.77');
    expect(releaseName('other@1.0')).toBe('other@1.0');
    const r = new CrashReporter({ address: '', desktop: true, buildId: '', send: () => {} });
    expect([r.release, r.dist, r.tags.runtime, r.enabled]).toEqual(['desktop-app@0.3.77', '0.3.77', 'desktop', false]);
  });

  it('keeps the last 100 breadcrumbs and sends them with the user, only when an address is set', () => {
    const sent: { url: string; body: any }[] = [];
    const r = new CrashReporter({ address: `https://${KEY}@r.test/1`, desktop: false, buildId: 'b'.repeat(40), send: (url, body) => sent.push({ url, body: JSON.parse(body) }), now: () => 1000 });
    for (let i = 0; i < MAX_BREADCRUMBS + 5; i++) r.addBreadcrumb({ category: 'recording', level: 'info', message: `m${i}` });
    r.setUser({ id: 'u1', email: 'a@b.co' });
    r.captureException(new TypeError('boom'), { componentStack: 'at Tasks' });
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(`https://r.test/api/1/store/?sentry_version=7&sentry_client=velkin-desktop%2F1&sentry_key=${KEY}`);
    const b = sent[0].body;
    expect(b.breadcrumbs.values).toHaveLength(MAX_BREADCRUMBS);
    expect(b.breadcrumbs.values[0].message).toBe('m5');
    expect(b).toMatchObject({ release: 'desktop-app@0.3.77', dist: 'b'.repeat(40), user: { id: 'u1' }, exception: { values: [{ type: 'TypeError', value: 'boom' }] }, tags: { runtime: 'web' } });
    expect(b.extra.componentStack).toBe('at Tasks');

    const off = new CrashReporter({ address: 'nonsense', desktop: true, buildId: '', send: () => sent.push({ url: '', body: null }) });
    off.captureException(new Error('x'));
    expect(sent).toHaveLength(1);
  });
});
