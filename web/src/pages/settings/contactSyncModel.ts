import type { ContactSyncResult } from '../../client/types';
import { fillPlaceholders } from '../../i18n/format';
import type { I18nValue } from '../../i18n/I18nProvider';

/** What the sync messages need: the texts, and the locale's way of writing a count. */
type Words = Pick<I18nValue, 't' | 'formatNumber'>;

/**
 * What a sync pass the person started did. `published` counts only what this pass wrote: contacts
 * saved earlier were already written by the automatic pass each save starts, so 0 means the
 * shared folder was up to date, not that nothing was ever shared, and is said that way.
 */
export function syncOutcomeText({ t, formatNumber }: Words, result: ContactSyncResult): string {
  const count = formatNumber(result.applied + result.archived + result.deleted);
  if (result.published === 0) return fillPlaceholders(t('contactSync.completeUpToDate'), { count });
  return fillPlaceholders(t('contactSync.complete'), { published: formatNumber(result.published), count });
}

/**
 * What the pass that turning a companion on starts did. In manual mode it only shares this
 * book (the companion's changes wait for "Sync now"), so it says what it shared, not "complete".
 */
export function enableOutcomeText(words: Words, mode: string, result: ContactSyncResult): string {
  if (mode === 'manual') return fillPlaceholders(words.t('contactSync.sharedOnly'), { published: words.formatNumber(result.published) });
  return syncOutcomeText(words, result);
}
