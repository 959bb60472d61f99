export type TimelineFilter = 'all' | 'note' | 'crm' | 'campaign' | 'task' | 'consent' | 'audit';
export type NoteType = 'general' | 'call' | 'meeting' | 'internal';

export interface TimelineNote {
  id: string;
  body: string;
  noteType: string;
  isPinned: boolean;
}

export interface TimelineEvent {
  id: string;
  eventType?: string;
  group: string;
  occurredAt: number;
  summary: string | null;
  note: TimelineNote | null;
}

export interface TimelinePage {
  data: TimelineEvent[];
  hasMore: boolean;
  nextBeforeOccurredAt: number | null;
  nextBeforeId: string | null;
}

export interface TimelineCursor {
  occurredAt: number;
  id: string;
}

export const TIMELINE_PAGE_SIZE = 30;

/** Filter buttons in order, with their labels. */
export const FILTERS: ReadonlyArray<[TimelineFilter, string]> = [
  ['all', 'timeline.filter.all'],
  ['note', 'timeline.filter.note'],
  ['crm', 'timeline.filter.crm'],
  ['campaign', 'timeline.filter.campaign'],
  ['task', 'timeline.filter.task'],
  ['consent', 'timeline.filter.consent'],
  ['audit', 'timeline.filter.audit'],
];

const KIND_HEADINGS: Readonly<Record<string, string>> = {
  note: 'timeline.kind.note',
  crm: 'timeline.kind.crm',
  campaign: 'timeline.kind.campaign',
  task: 'timeline.kind.task',
  consent: 'timeline.kind.consent',
  audit: 'timeline.kind.audit',
  message: 'timeline.kind.message',
};

export function kindHeadingKey(group: string): string | undefined {
  return KIND_HEADINGS[group];
}

/** What happened to the contact, for the audit events that carry no summary of their own. */
const AUDIT_EVENT_TEXTS: Readonly<Record<string, string>> = {
  'contact.created': 'timeline.event.contactCreated',
  'contact.updated': 'timeline.event.contactUpdated',
  'contact.archived': 'timeline.event.contactArchived',
  'contact.restored': 'timeline.event.contactRestored',
  'contact.trashed': 'timeline.event.contactTrashed',
  'contact.merged': 'timeline.event.contactMerged',
  'contact.merged_into': 'timeline.event.contactMergedInto',
  'contact.sync_applied': 'timeline.event.contactSyncApplied',
  'contact.sync_archived': 'timeline.event.contactSyncArchived',
  'contact_import.created': 'timeline.event.contactImportCreated',
  'contact_import.updated': 'timeline.event.contactImportUpdated',
  'note.created': 'timeline.event.noteCreated',
  'note.updated': 'timeline.event.noteUpdated',
  'note.deleted': 'timeline.event.noteDeleted',
  'note.restored': 'timeline.event.noteRestored',
  'note.pinned': 'timeline.event.notePinned',
  'note.unpinned': 'timeline.event.noteUnpinned',
};

/** The line under an event's heading: its own summary, else what its type says, else "No additional details". */
export function eventSummaryKey(event: Pick<TimelineEvent, 'summary' | 'eventType'>): string | null {
  if (event.summary != null) return null;
  return (event.eventType && AUDIT_EVENT_TEXTS[event.eventType]) || 'timeline.noDetails';
}

/** The audit row of a change to a note: its record in the audit trail, not a second note. */
export function isNoteAudit(event: Pick<TimelineEvent, 'group' | 'eventType'>): boolean {
  return event.group === 'audit' && (event.eventType?.startsWith('note.') ?? false);
}

/**
 * The events a view lists. "All" shows each note once, as the note itself: the
 * audit rows of its changes are left to the "Audit" view, where they read as what
 * was done to it.
 */
export function shownEvents<T extends Pick<TimelineEvent, 'group' | 'eventType'>>(events: T[], filter: TimelineFilter): T[] {
  return filter === 'all' ? events.filter((event) => !isNoteAudit(event)) : events;
}

export const NOTE_TYPES: ReadonlyArray<[NoteType, string]> = [
  ['general', 'timeline.noteType.general'],
  ['call', 'timeline.noteType.call'],
  ['meeting', 'timeline.noteType.meeting'],
  ['internal', 'timeline.noteType.internal'],
];

/** The cursor of a page: present only when both of its values are. */
export function cursorOf(page: TimelinePage): TimelineCursor | null {
  if (page.nextBeforeOccurredAt == null || page.nextBeforeId == null) return null;
  return { occurredAt: page.nextBeforeOccurredAt, id: page.nextBeforeId };
}
