import type { UpdateStatusDto } from '../client/types';

export const UPDATE_STATUS_EVENT = 'parlivo:update-status';
export const CONTACT_SYNC_APPLIED_EVENT = 'parlivo:contact-sync-applied';

export function raiseUpdateStatus(status: UpdateStatusDto): void {
  window.dispatchEvent(new CustomEvent(UPDATE_STATUS_EVENT, { detail: status }));
}

export function raiseContactSyncApplied(): void {
  window.dispatchEvent(new Event(CONTACT_SYNC_APPLIED_EVENT));
}

/** Whether a sync pass changed local contacts (and pages should reload). */
export function syncChangedContacts(result: { applied: number; archived: number; deleted: number }): boolean {
  return result.applied + result.archived + result.deleted > 0;
}

/**
 * A template another page asks the templates page to open in its editor (the campaign editor
 * names a template that needs a change). Taken once by the next templates page shown.
 */
let templateToOpen: { id: string; name: string } | null = null;

export function requestTemplateOpen(template: { id: string; name: string }): void {
  templateToOpen = template;
}

export function takeTemplateOpenRequest(): { id: string; name: string } | null {
  const request = templateToOpen;
  templateToOpen = null;
  return request;
}
