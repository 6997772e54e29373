import { describe, expect, it, vi } from 'vitest';
import type { PermissionStatus, PermissionType } from '../permissions/permissions';
import { onboardingCompleted, onboardingStarted, switchPermission } from './onboardingFlow';

function permissions(first: PermissionStatus, after: PermissionStatus['status'], fail?: 'check' | 'request') {
  const calls: string[] = [];
  let checks = 0;
  return {
    calls,
    check: async (t: PermissionType, quiet?: boolean) => {
      calls.push(`check ${t}${quiet ? ' quiet' : ''}`);
      if (fail === 'check') throw new Error('core gone');
      return checks++ === 0 ? first : { ...first, status: after };
    },
    request: async (t: PermissionType) => {
      calls.push(`request ${t}`);
      if (fail === 'request') throw new Error('refused');
    },
    openSettings: async (t: PermissionType, seen?: string) => void calls.push(`settings ${t} ${seen}`),
  };
}

const st = (status: PermissionStatus['status'], can_request: boolean, requires_settings: boolean): PermissionStatus => ({ status, can_request, requires_settings });
const noWait = async () => {};

describe('switching a permission card', () => {
  it.each<[string, boolean, PermissionStatus, PermissionStatus['status'], string[], [string, Record<string, unknown>][]]>([
    [
      'on, requestable, then granted',
      true,
      st('notdetermined', true, false),
      'granted',
      ['check microphone', 'request microphone', 'check microphone quiet'],
      [
        ['permission_requested', { permission_type: 'microphone' }],
        ['permission_granted', { permission_type: 'microphone', status: 'granted' }],
      ],
    ],
    [
      'on, requestable, then denied',
      true,
      st('notdetermined', true, false),
      'denied',
      ['check microphone', 'request microphone', 'check microphone quiet'],
      [
        ['permission_requested', { permission_type: 'microphone' }],
        ['permission_denied', { permission_type: 'microphone', status: 'denied' }],
      ],
    ],
    ['on, still undecided after the request: nothing more reported', true, st('notdetermined', true, false), 'notdetermined', ['check microphone', 'request microphone', 'check microphone quiet'], [['permission_requested', { permission_type: 'microphone' }]]],
    [
      'on, only the settings can grant it',
      true,
      st('denied', false, true),
      'denied',
      ['check microphone', 'settings microphone denied'],
      [
        ['permission_requested', { permission_type: 'microphone' }],
        ['permission_settings_opened', { permission_type: 'microphone', status: 'denied' }],
      ],
    ],
    ['off: the settings, reported as granted', false, st('granted', false, false), 'granted', ['settings microphone granted'], [['permission_settings_opened', { permission_type: 'microphone', status: 'granted' }]]],
  ])('%s', async (_name, on, first, after, calls, events) => {
    const p = permissions(first, after);
    const track = vi.fn();
    await switchPermission('microphone', on, p, track, noWait);
    expect(p.calls).toEqual(calls);
    expect(track.mock.calls).toEqual(events);
  });

  it('a failing check or request is logged with the type and leaves the page as it was', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const fail of ['check', 'request'] as const) {
      await expect(switchPermission('accessibility', true, permissions(st('notdetermined', true, false), 'granted', fail), vi.fn(), noWait)).resolves.toBeUndefined();
    }
    expect(logged.mock.calls.map((c) => c[0])).toEqual(['Failed to request accessibility', 'Failed to request accessibility']);
    logged.mockRestore();
  });
});

describe('onboarding reports', () => {
  it('counts the steps by platform and lists the required permissions by status', () => {
    const track = vi.fn();
    onboardingStarted(track, false);
    onboardingStarted(track, true);
    const statuses: Record<string, string> = { microphone: 'granted', accessibility: 'denied' };
    onboardingCompleted(track, ['microphone', 'accessibility'], (t) => statuses[t] as never);
    onboardingCompleted(track, ['microphone'], () => 'notdetermined');
    expect(track.mock.calls).toEqual([
      ['onboarding_started', { total_steps: 1 }],
      ['onboarding_started', { total_steps: 2 }],
      ['onboarding_completed', { permissions_granted: ['microphone'], permissions_denied: ['accessibility'] }],
      ['onboarding_completed', { permissions_granted: [], permissions_denied: [] }],
    ]);
  });
});
