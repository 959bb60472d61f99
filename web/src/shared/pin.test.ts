import { describe, expect, it } from 'vitest';
import { AppClientError, clientError } from '../client/errors';
import { digitsOnly, unlockFailureKey } from './pin';

describe('digitsOnly', () => {
  it.each([
    ['12ab34', '1234'],
    ['1234567890123', '123456789012'],
    [' 9 8-7 ', '987'],
  ])('%j keeps %j', (input, expected) => {
    expect(digitsOnly(input)).toBe(expected);
  });
});

describe('unlockFailureKey', () => {
  const wrongPin = clientError('AUTHENTICATION_REQUIRED', 'errors.authenticationRequired', 'PIN was not accepted');
  const blocked = clientError('RATE_LIMITED', 'errors.rateLimited', 'app lock temporarily blocked');
  const cases: [string, number, unknown, string][] = [
    ['wrong PIN with no block', 0, wrongPin, 'privacy.lock.invalid'],
    ['status in hand already blocked', 12, wrongPin, 'privacy.lock.rateLimited'],
    ['block reached after the status was read', 0, blocked, 'privacy.lock.rateLimited'],
    ['failure that is no core error', 0, new Error('boom'), 'privacy.lock.invalid'],
  ];
  it.each(cases)('%s', (_name, retryAfterSeconds, error, key) => {
    expect(unlockFailureKey({ retryAfterSeconds }, error)).toBe(key);
  });

  it('reads the code of the core error, not its text', () => {
    const error = new AppClientError({ code: 'RATE_LIMITED', messageKey: 'errors.rateLimited', retryable: true, detailSafe: null });
    expect(unlockFailureKey({ retryAfterSeconds: 0 }, error)).toBe('privacy.lock.rateLimited');
  });
});
