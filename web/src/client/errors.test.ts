import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../test/fakeWindow';
import { AppClient } from './appClient';
import { AppClientError, normalizeRejection, toAppClientError } from './errors';

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('error normalisation', () => {
  const dto = { code: 'VALIDATION_ERROR', messageKey: 'errors.validation', retryable: false, detailSafe: 'phone is required' };
  const cases: [string, unknown, { message: string; code: string; messageKey: string; detailSafe?: unknown }][] = [
    ['core error with detail keeps it as the message', dto, { message: 'phone is required', code: 'VALIDATION_ERROR', messageKey: 'errors.validation', detailSafe: 'phone is required' }],
    ['core error without detail uses its code', { ...dto, code: 'NOT_FOUND', messageKey: 'errors.notFound', detailSafe: null }, { message: 'NOT_FOUND', code: 'NOT_FOUND', messageKey: 'errors.notFound', detailSafe: null }],
    ['argument-decoding text becomes the internal error', 'invalid args `input`: missing field `pin`', { message: 'INTERNAL_ERROR', code: 'INTERNAL_ERROR', messageKey: 'errors.internal', detailSafe: undefined }],
    ['object with code but no message key counts as text', { code: 'CONFLICT' }, { message: 'INTERNAL_ERROR', code: 'INTERNAL_ERROR', messageKey: 'errors.internal', detailSafe: undefined }],
    ['null rejection is internal', null, { message: 'INTERNAL_ERROR', code: 'INTERNAL_ERROR', messageKey: 'errors.internal', detailSafe: undefined }],
  ];

  it.each(cases)('%s', async (_name, rejection, expected) => {
    installBridge(() => {
      throw rejection;
    });
    const error = await AppClient.bootstrap().then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(AppClientError);
    const failure = error as AppClientError;
    expect(failure.name).toBe('AppClientError');
    expect(failure.message).toBe(expected.message);
    expect(failure.dto.code).toBe(expected.code);
    expect(failure.dto.messageKey).toBe(expected.messageKey);
    expect(failure.dto.retryable).toBe(false);
    expect(failure.dto.detailSafe).toBe(expected.detailSafe);
  });

  it('keeps the core error object itself', () => {
    expect(normalizeRejection(dto).dto).toBe(dto);
  });

  it('toAppClientError leaves client errors alone and converts anything else', () => {
    const original = normalizeRejection(dto);
    expect(toAppClientError(original)).toBe(original);
    expect(toAppClientError(new TypeError('boom')).dto).toEqual({ code: 'INTERNAL_ERROR', messageKey: 'errors.internal', retryable: false });
  });
});
