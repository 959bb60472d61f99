import { clientError } from '../client/errors';

const messageKeys: Record<string, string> = {
  VALIDATION_ERROR: 'errors.validation',
  NOT_FOUND: 'errors.notFound',
  CONFLICT: 'errors.conflict',
  AUTHENTICATION_REQUIRED: 'errors.authenticationRequired',
};

/** An error as the core would answer for the code, with the detail it would show. */
export function fail(code: keyof typeof messageKeys | string, detail?: string): never {
  throw clientError(code, messageKeys[code] ?? 'errors.internal', detail);
}

export function requireConfirmed(input: { confirmed?: unknown } | undefined): void {
  if (!input || input.confirmed !== true) fail('VALIDATION_ERROR');
}

export function readSession<T>(key: string, fallback: T): T {
  try {
    const raw = window.sessionStorage.getItem(key);
    return raw ? ({ ...fallback, ...JSON.parse(raw) } as T) : fallback;
  } catch {
    return fallback;
  }
}

export function writeSession(key: string, value: unknown): void {
  try {
    window.sessionStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage may be unavailable (private mode); the in-memory value still holds.
  }
}

export function paged<T>(items: T[], page = 1, pageSize = 25) {
  const start = (page - 1) * pageSize;
  return { data: items.slice(start, start + pageSize), page, pageSize, total: items.length };
}

let counter = 0;
export function newId(prefix: string): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}`;
}
