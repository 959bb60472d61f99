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
 * names a template that needs a change). The templates page reads it while rendering and clears it
 * once it has answered it: a render that suspends (a lazy part still loading) is thrown away with
 * its state, so reading must not consume the request.
 */
let templateToOpen: { id: string; name: string } | null = null;

export function requestTemplateOpen(template: { id: string; name: string }): void {
  templateToOpen = template;
}

export function peekTemplateOpenRequest(): { id: string; name: string } | null {
  return templateToOpen;
}

export function clearTemplateOpenRequest(): void {
  templateToOpen = null;
}

/**
 * The contacts page's way to the import: it asks the tools page to open with the import workspace
 * open and in view. Read on the tools page's first render and cleared once it has mounted, for
 * the same reason as the template request above.
 */
let importWorkspaceRequested = false;

export function requestImportWorkspace(): void {
  importWorkspaceRequested = true;
}

export function peekImportWorkspaceRequest(): boolean {
  return importWorkspaceRequested;
}

export function clearImportWorkspaceRequest(): void {
  importWorkspaceRequested = false;
}
