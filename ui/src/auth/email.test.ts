import { describe, expect, it } from 'vitest';
import { isValidEmail, normaliseEmail } from './email';

describe('e-mail addresses', () => {
  const long = (n: number) => 'a'.repeat(n);
  it.each([
    ['ann@example.com', true],
    ["o'neil+tag@mail.example.co.uk", true],
    ['x`{|}~=?^#$%&*!/@a-b.io', true],
    ['a@b.c', false],
    ['a@b.c1', false],
    ['a@localhost', false],
    ['@example.com', false],
    ['a@@example.com', false],
    ['a@b@example.com', false],
    ['.a@example.com', false],
    ['a.@example.com', false],
    ['a..b@example.com', false],
    ['a b@example.com', false],
    ['a(b)@example.com', false],
    ['a@-example.com', false],
    ['a@example-.com', false],
    ['a@.example.com', false],
    ['a@example..com', false],
    ['a@exa_mple.com', false],
    [`${long(64)}@example.com`, true],
    [`${long(65)}@example.com`, false],
    [`a@${long(63)}.com`, true],
    [`a@${long(64)}.com`, false],
    [`${long(64)}@${long(63)}.${long(63)}.${long(57)}.com`, true],
    [`${long(64)}@${long(63)}.${long(63)}.${long(58)}.com`, false],
  ])('%s -> %s', (address, ok) => {
    expect(isValidEmail(address)).toBe(ok);
  });

  it('normalises by trimming and lower-casing', () => {
    expect(normaliseEmail('  Ann@Example.COM ')).toBe('ann@example.com');
  });
});
