// The settings pages' rules: who sees "Team", which webhook addresses are accepted, how the
// navigation groups its pages, and the texts built from service answers.
import { describe, expect, it } from 'vitest';
import { NetworkRequesterError } from '../../network/NetworkRequester';
import { invitationLink, validateInviteEmail } from './OrganizationPage';
import { DEMO_CHANGE_TEXT, failureText, readList, text } from './serviceData';
import { settingsNavigation } from './settingsPages';
import { debugInfoText, supportLinks } from './SupportPage';
import { teamAccess } from './teamAccess';
import { formatSize } from './TrashPage';
import { webhookUrlProblem } from './webhookUrl';

describe('who may see the team settings', () => {
  const org = { id: 'org_1', name: 'Acme' };
  it.each([
    ['a member of an organization', org, false, 'allowed'],
    ['a member with the flag too', org, true, 'allowed'],
    ['no organization but the team-management flag', null, true, 'allowed'],
    ['no organization, no flag', null, false, 'denied'],
    ['organization still unknown, no flag', undefined, false, 'checking'],
    ['organization still unknown, flag on', undefined, true, 'allowed'],
  ] as const)('%s: %s', (_who, organization, flag, expected) => {
    expect(teamAccess(organization, flag)).toBe(expected);
  });
});

describe('webhook addresses', () => {
  it.each([
    ['https://hooks.example.com/velkin', null],
    ['  https://hooks.example.com:8443/a?b=c  ', null],
    ['http://localhost:3000/hook', null],
    ['http://127.0.0.1/hook', null],
    ['http://127.10.0.1:9/hook', null],
    ['http://[::1]:8080/hook', null],
    ['http://dev.localhost/hook', null],
    ['', 'Enter the address Velkin should send events to'],
    ['hooks.example.com/velkin', 'Enter a full address, like https://example.com/velkin-events'],
    ['http://hooks.example.com/velkin', 'Use an https address (http only works for localhost)'],
    ['http://192.168.1.10/hook', 'Use an https address (http only works for localhost)'],
    ['http://localhost.example.com/hook', 'Use an https address (http only works for localhost)'],
    ['http://127.0.0.1.nip.io/hook', 'Use an https address (http only works for localhost)'],
    ['ftp://localhost/hook', 'Use an https address (http only works for localhost)'],
    ['javascript:alert(1)', 'Use an https address (http only works for localhost)'],
    [`https://example.com/${'a'.repeat(2048)}`, 'Keep the address under 2049 characters'],
  ])('%j -> %j', (url, problem) => expect(webhookUrlProblem(url)).toBe(problem));
});

describe('settings navigation', () => {
  const shape = (showTeam: boolean) => settingsNavigation(showTeam).map((i) => [i.path, i.children.map((c) => c.path)]);
  it('lists Team only when allowed and groups sub-pages under Summary and Developers', () => {
    expect(shape(true)).toEqual([
      ['', []],
      ['organization', []],
      ['summary', ['summary/word-dictionary', 'speakers']],
      ['language', []],
      ['trash', []],
      ['integrations', []],
      ['support', []],
      ['developers', ['api-keys', 'webhooks']],
    ]);
    expect(shape(false).map(([p]) => p)).not.toContain('organization');
    expect(shape(false)).toHaveLength(7);
  });
  it('uses the screen labels', () => {
    const labels = settingsNavigation(true).flatMap((i) => [i.label, ...i.children.map((c) => c.label)]);
    expect(labels).toEqual(['General', 'Team', 'Summary', 'Word Dictionary', 'Speaker Management', 'Language', 'Storage Management', 'Connections', 'Support', 'Developers', 'API Keys', 'Webhooks']);
  });
});

describe('texts of failures', () => {
  const failed = (status: number, data: unknown, method = 'POST', path = '/api/v1/word-dictionary') =>
    new NetworkRequesterError(`${method} ${path} failed with status ${status}`, status, data);
  it.each([
    ['a refused input shows the reason', failed(400, { error: 'word is required' }), 'Word is required'],
    ['a duplicate shows the reason', failed(409, { error: 'This word is already in your dictionary' }), 'This word is already in your dictionary'],
    ['a refusal without a reason', failed(400, null), 'Failed with status 400'],
    ['a forbidden change', failed(403, { error: 'Only team owners' }), "You don't have permission to access this resource."],
    ['an unknown entry', failed(404, { error: 'Word not found' }), 'The requested resource was not found.'],
    ['a server failure', failed(503, 'oops'), 'The server encountered an error. Please try again later.'],
    ['a change refused by demo mode', failed(501, { error: 'Demo mode blocked an unhandled write request' }), DEMO_CHANGE_TEXT],
    ['another 501', failed(501, { error: 'Not implemented' }), 'The server encountered an error. Please try again later.'],
    ['no answer at all', new NetworkRequesterError("We couldn't connect.", 0, null), "We couldn't connect."],
  ])('%s', (_what, err, expected) => expect(failureText(err, 'Failed')).toBe(expected));
});

describe('reading answers', () => {
  it('keeps the entries a reader accepts from an envelope or a bare list, and nothing else', () => {
    const read = (r: Record<string, unknown>) => (text(r.id) ? { id: text(r.id)! } : null);
    expect(readList({ success: true, data: [{ id: 'a' }, { id: 3 }, null, 'x', [], { id: 'b' }] }, read)).toEqual([{ id: 'a' }, { id: 'b' }]);
    expect(readList([{ id: 'c' }], read)).toEqual([{ id: 'c' }]);
    expect(readList({ data: { id: 'a' } }, read)).toEqual([]);
    expect(readList(null, read)).toEqual([]);
  });

  it.each([
    [null, ''],
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024 * 1024 * 1024, '5120.0 GB'],
  ])('size %j reads %j', (bytes, expected) => expect(formatSize(bytes)).toBe(expected));
});

describe('team invitations', () => {
  it.each([
    ['inv_1', true, 'velkin://invite?inviteId=inv_1'],
    ['a b&c', true, 'velkin://invite?inviteId=a%20b%26c'],
    ['inv_1', false, 'https://app.test/login?inviteId=inv_1'],
  ])('link of %j (desktop %j)', (token, desktop, link) => expect(invitationLink(token, desktop, 'https://app.test')).toBe(link));

  it.each([
    ['', 'Enter the e-mail address of the person to invite'],
    ['ann', 'Enter a valid email address'],
    ['ann@example', 'Enter a valid email address'],
    ['ann@example.com', null],
  ])('address %j', (email, problem) => expect(validateInviteEmail(email)).toBe(problem));
});

describe('support', () => {
  it('offers web and mail addresses only, in their order', () => {
    expect(supportLinks({ 'Help center': 'https://help.test', Script: 'javascript:alert(1)', ' ': 'https://x.test', 'Email us': ' mailto:help@test ', File: 'file:///etc/passwd' })).toEqual([
      { label: 'Help center', url: 'https://help.test' },
      { label: 'Email us', url: 'mailto:help@test' },
    ]);
  });
  it('writes the debug information as lines, with the interface version', () => {
    expect(debugInfoText({ is_development: false, platform: 'windows 10.0.19045', version: '0.3.63', db_path: 'Unknown' }, '0.3.77', 'abc')).toBe(
      'is_development: false\nplatform: windows 10.0.19045\nversion: 0.3.63\ndb_path: Unknown\ninterface: 0.3.77 (abc)',
    );
    expect(debugInfoText(null, '0.3.77', '')).toBe('interface: 0.3.77');
  });
});
