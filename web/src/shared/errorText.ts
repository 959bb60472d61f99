import { AppClientError } from '../client/errors';

type Translate = (key: string) => string;

/** A sentence of the core in the interface's language where the interface knows it, else as written. */
export function coreDetailText(t: Translate, detail: string): string {
  return t(`coreDetail.${detail}`) || detail;
}

/** The error's safe detail when present, else the text of the key the screen chooses. */
export function detailOrKey(t: Translate, error: unknown, key: string): string {
  if (error instanceof AppClientError) {
    const detail = error.dto.detailSafe;
    return detail ? coreDetailText(t, detail) : t(key);
  }
  return t('errors.internal');
}

/** The text of the error's own message key; anything that is not a command error is internal. */
export function messageKeyText(t: Translate, error: unknown): string {
  if (error instanceof AppClientError && error.dto.messageKey.startsWith('errors.')) {
    return t(error.dto.messageKey) || t('errors.internal');
  }
  return t('errors.internal');
}

/** The error's safe detail when present, else the text of its own message key. */
export function detailOrMessage(t: Translate, error: unknown): string {
  if (error instanceof AppClientError && error.dto.detailSafe) return coreDetailText(t, error.dto.detailSafe);
  return messageKeyText(t, error);
}

/**
 * The form field a validation failure is about, read from the core's detail text ("phone must
 * include…", "tag name is required"): the first rule whose pattern the detail matches.
 */
export function fieldOfError<F extends string>(error: unknown, rules: ReadonlyArray<readonly [RegExp, F]>): F | null {
  if (!(error instanceof AppClientError) || !error.dto.detailSafe) return null;
  if (error.dto.code !== 'VALIDATION_ERROR' && error.dto.code !== 'CONFLICT') return null;
  const detail = error.dto.detailSafe;
  const rule = rules.find(([pattern]) => pattern.test(detail));
  return rule ? rule[1] : null;
}
