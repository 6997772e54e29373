import { describe, expect, it } from 'vitest';
import { orderedEntries, visitorPlatform } from './DownloadPage';

describe('download page', () => {
  it.each([
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['macOS', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4)', 'macos'],
    ['MacIntel', '', 'macos'],
    ['Darwin', '', 'macos'],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)', null],
    ['iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', null],
  ])('platform %j / %j is %s', (hint, ua, expected) => expect(visitorPlatform(hint, ua)).toBe(expected));

  it.each([
    ['macos', ['macos', 'windows']],
    ['windows', ['windows', 'macos']],
    [null, ['windows', 'macos']],
  ] as const)('the visitor on %s sees %j', (first, order) => expect(orderedEntries(first).map((e) => e.platform)).toEqual(order));
});
