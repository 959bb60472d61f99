import { AppClientError } from '../client/errors';
import type { SecurityStatusDto } from '../client/types';

/** PIN fields keep digits only, at most 12 of them. */
export function digitsOnly(value: string, max = 12): string {
  return value.replace(/\D+/g, '').slice(0, max);
}

/**
 * The lock screen's message after a failed unlock. The core refuses every attempt while
 * the lock is blocked, the correct PIN included, so a blocked answer must not read as a
 * wrong PIN even when the status in hand predates the block.
 */
export function unlockFailureKey(status: Pick<SecurityStatusDto, 'retryAfterSeconds'>, error: unknown): string {
  if (status.retryAfterSeconds > 0) return 'privacy.lock.rateLimited';
  if (error instanceof AppClientError && error.dto.code === 'RATE_LIMITED') return 'privacy.lock.rateLimited';
  return 'privacy.lock.invalid';
}
