/** The error object the core sends for a failed command. */
export interface ErrorDto {
  code: string;
  messageKey: string;
  retryable: boolean;
  detailSafe?: string | null;
}

/** Used whenever a failure carries no error object of the core. */
export const fallbackErrorDto: ErrorDto = Object.freeze({
  code: 'INTERNAL_ERROR',
  messageKey: 'errors.internal',
  retryable: false,
}) as ErrorDto;

export class AppClientError extends Error {
  readonly dto: ErrorDto;

  constructor(dto: ErrorDto) {
    super(dto.detailSafe != null ? dto.detailSafe : dto.code);
    this.name = 'AppClientError';
    this.dto = dto;
  }
}

export function isErrorDto(value: unknown): value is ErrorDto {
  return typeof value === 'object' && value !== null && 'code' in value && 'messageKey' in value;
}

/** Turns whatever a bridge call rejected with into an AppClientError. */
export function normalizeRejection(reason: unknown): AppClientError {
  if (reason instanceof AppClientError) return reason;
  if (isErrorDto(reason)) return new AppClientError(reason);
  return new AppClientError({ ...fallbackErrorDto });
}

/** Any thrown value as an AppClientError; non-client errors become the internal error. */
export function toAppClientError(value: unknown): AppClientError {
  if (value instanceof AppClientError) return value;
  return new AppClientError({ ...fallbackErrorDto });
}

/** Builds an error the way the core would answer for a code (used by the preview client). */
export function clientError(code: string, messageKey: string, detailSafe?: string): AppClientError {
  const dto: ErrorDto = { code, messageKey, retryable: false };
  if (detailSafe !== undefined) dto.detailSafe = detailSafe;
  return new AppClientError(dto);
}
