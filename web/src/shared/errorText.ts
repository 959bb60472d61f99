import { AppClientError } from '../client/errors';

type Translate = (key: string) => string;

/** The error's safe detail when present, else the text of the key the screen chooses. */
export function detailOrKey(t: Translate, error: unknown, key: string): string {
  if (error instanceof AppClientError) {
    const detail = error.dto.detailSafe;
    return detail ? detail : t(key);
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
