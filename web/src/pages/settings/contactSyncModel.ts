import type { ContactSyncResult } from '../../client/types';
import { fillPlaceholders } from '../../i18n/format';

/**
 * What a sync pass the person started did. `published` counts only what this pass wrote: contacts
 * saved earlier were already written by the automatic pass each save starts, so 0 means the
 * shared folder was up to date, not that nothing was ever shared, and is said that way.
 */
export function syncOutcomeText(t: (key: string) => string, result: ContactSyncResult): string {
  const count = result.applied + result.archived + result.deleted;
  if (result.published === 0) return fillPlaceholders(t('contactSync.completeUpToDate'), { count });
  return fillPlaceholders(t('contactSync.complete'), { published: result.published, count });
}
