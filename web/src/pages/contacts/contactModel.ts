// Pure rules of the contacts page: columns, pills, the list query and the selection.
import type { ResultOf } from '../../client/contract/schemas';

export type Lifecycle = 'active' | 'archived' | 'deleted';
export type ContactSort = 'updated_desc' | 'created_desc' | 'name_asc' | 'name_desc';
export type ConsentFilter = '' | 'unknown' | 'opted_in' | 'opted_out';

export interface CustomValue {
  fieldDefinitionId: string;
  value: unknown;
}

/** A contact as the core sends it. */
export type ContactRow = ResultOf<'getContact'>;
export type ContactPage = ResultOf<'listContacts'>;
export type FieldDefinition = ResultOf<'saveContactCustomField'>;
export type LeadSource = ResultOf<'saveLeadSource'>;

export const PAGE_SIZE = 25;
export const COLUMNS_KEY = 'parlivo.contacts.columns';
export const FILTER_FIELD_KEY = 'parlivo.contacts.filter.field';
export const FILTER_VALUE_KEY = 'parlivo.contacts.filter.value';
export const CUSTOM_PREFIX = 'custom:';

/** Standard columns in picker order with the key of their header text. */
export const STANDARD_COLUMNS: ReadonlyArray<readonly [string, string]> = [
  ['firstName', 'contacts.col.firstName'],
  ['lastName', 'contacts.col.lastName'],
  ['email', 'contacts.col.email'],
  ['phone', 'contacts.col.phone'],
  ['readiness', 'contacts.col.readiness'],
  ['displayName', 'contacts.col.displayName'],
  ['address', 'contacts.col.address'],
  ['postalCode', 'contacts.col.postalCode'],
  ['company', 'contacts.col.company'],
  ['jobTitle', 'contacts.col.jobTitle'],
  ['countryName', 'contacts.col.countryName'],
  ['preferredLanguage', 'contacts.col.preferredLanguage'],
  ['birthday', 'contacts.col.birthday'],
  ['currencyCode', 'contacts.col.currencyCode'],
  ['taxNumber', 'contacts.col.taxNumber'],
  ['consentState', 'contacts.col.consentState'],
  ['sourceName', 'contacts.col.sourceName'],
  ['notes', 'contacts.col.notes'],
  ['updatedAt', 'contacts.col.updatedAt'],
];

export const DEFAULT_COLUMNS = ['firstName', 'lastName', 'email', 'phone', 'readiness', 'company', 'updatedAt'];
export const LOCKED_COLUMNS = new Set(['firstName', 'lastName', 'phone']);

/** The stored column list: a non-empty array (with "phone" appended when missing), else the default set. */
export function parseColumns(stored: string | null): string[] {
  if (stored === null) return [...DEFAULT_COLUMNS];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [...DEFAULT_COLUMNS];
  }
  if (!Array.isArray(parsed) || parsed.length === 0 || !parsed.every((k) => typeof k === 'string')) {
    return [...DEFAULT_COLUMNS];
  }
  const columns = parsed as string[];
  return columns.includes('phone') ? [...columns] : [...columns, 'phone'];
}

/** Checking appends the key at the end, unchecking removes it; locked columns never change. */
export function toggleColumn(columns: string[], key: string): string[] {
  if (LOCKED_COLUMNS.has(key)) return columns;
  return columns.includes(key) ? columns.filter((k) => k !== key) : [...columns, key];
}

export type Readiness = 'ready' | 'incomplete' | 'missing' | 'opted_out';

type ReadinessFields = Pick<ContactRow, 'phone' | 'isIncomplete' | 'consentState'>;

/**
 * Whether a contact can be messaged. A contact who opted out has a phone and may be complete,
 * yet no campaign reaches them: calling them ready would promise a send that never happens.
 */
export function readinessOf(contact: ReadinessFields): Readiness {
  if (contact.isIncomplete) return 'incomplete';
  if (!contact.phone) return 'missing';
  return contact.consentState === 'opted_out' ? 'opted_out' : 'ready';
}

export function isReady(contact: ReadinessFields): boolean {
  return readinessOf(contact) === 'ready';
}

export const READINESS_LABEL: Record<Readiness, string> = {
  ready: 'contacts.readiness.ready',
  incomplete: 'contacts.readiness.incomplete',
  missing: 'contacts.readiness.missing',
  opted_out: 'contacts.readiness.optedOut',
};

export const READINESS_TONE: Record<Readiness, 'success' | 'warning' | 'danger'> = {
  ready: 'success',
  incomplete: 'warning',
  missing: 'warning',
  opted_out: 'danger',
};

export const READINESS_CODES = ['ready', 'incomplete', 'missing', 'opted_out'] as const satisfies readonly Readiness[];

export function consentPill(state: string): { tone: 'success' | 'danger' | 'warning'; key: string } {
  if (state === 'opted_in') return { tone: 'success', key: 'contacts.consent.optedIn' };
  if (state === 'opted_out') return { tone: 'danger', key: 'contacts.consent.optedOut' };
  return { tone: 'warning', key: 'contacts.consent.unknown' };
}

const BUILT_IN_SOURCES: Record<string, string> = {
  manual: 'contacts.source.manual',
  import: 'contacts.source.import',
  whatsapp_inbound: 'contacts.source.whatsappInbound',
};

export function sourceDisplayName(t: (key: string) => string, source: LeadSource): string {
  const key = source.sourceKey ? BUILT_IN_SOURCES[source.sourceKey] : undefined;
  return key ? t(key) : source.name;
}

/** The filter value sent: readiness labels become their codes, other fields go as typed. */
export function filterValueToSend(t: (key: string) => string, field: string, value: string): string {
  if (field !== 'readiness') return value;
  const typed = value.trim().toLowerCase();
  for (const code of READINESS_CODES) {
    if (t(READINESS_LABEL[code]).toLowerCase() === typed) return code;
  }
  return typed;
}

export interface QueryState {
  search: string;
  view: Lifecycle;
  consent: ConsentFilter;
  sourceId: string;
  sort: ContactSort;
  page: number;
  filterField: string;
  filterValue: string;
}

export function buildListQuery(t: (key: string) => string, s: QueryState): Record<string, unknown> {
  const query: Record<string, unknown> = {
    search: s.search,
    lifecycleState: s.view,
    consentState: s.consent,
    sourceId: s.sourceId,
  };
  if (s.filterValue.trim() !== '') {
    query.filterField = s.filterField;
    query.filterValue = filterValueToSend(t, s.filterField, s.filterValue);
  }
  query.sort = s.sort;
  query.page = s.page;
  query.pageSize = PAGE_SIZE;
  return query;
}

/** First and last row numbers shown on a page (first > last when there is nothing). */
export function pageRange(page: number, pageSize: number, total: number): { first: number; last: number } {
  return { first: (page - 1) * pageSize + 1, last: Math.min(total, page * pageSize) };
}

export function allOnPageSelected(rows: ContactRow[], selected: ReadonlySet<string>): boolean {
  return rows.length > 0 && rows.every((row) => selected.has(row.id));
}

/** The header checkbox: clears everything when the page is all selected, else selects exactly the page. */
export function toggleSelectPage(rows: ContactRow[], selected: ReadonlySet<string>): Set<string> {
  return allOnPageSelected(rows, selected) ? new Set() : new Set(rows.map((row) => row.id));
}

export function toggleOne(selected: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** Text of a custom value: lists joined with ", ", nothing as "—". */
export function customCellText(contact: ContactRow, definitionId: string): string {
  const entry = contact.customFields.find((v) => v.fieldDefinitionId === definitionId);
  const value = entry?.value;
  if (value === null || value === undefined || value === '') return '—';
  if (Array.isArray(value)) return value.length ? value.map(String).join(', ') : '—';
  return String(value);
}

export function textCell(value: unknown): string {
  if (value === null || value === undefined) return '—';
  const text = String(value);
  return text === '' ? '—' : text;
}

export interface PageCounters {
  ready: number;
  needsPhone: number;
  optedOut: number;
}

export function pageCounters(rows: ContactRow[]): PageCounters {
  let ready = 0;
  let needsPhone = 0;
  let optedOut = 0;
  for (const row of rows) {
    const readiness = readinessOf(row);
    if (readiness === 'ready') ready += 1;
    else if (readiness !== 'opted_out') needsPhone += 1;
    if (row.consentState === 'opted_out') optedOut += 1;
  }
  return { ready, needsPhone, optedOut };
}

/** Whether the list is narrowed by a search or a filter, so its total counts matches, not the book. */
export function isFilteredQuery(query: Record<string, unknown>): boolean {
  return (
    String(query.search ?? '').trim() !== '' ||
    Boolean(query.consentState) ||
    Boolean(query.sourceId) ||
    String(query.filterValue ?? '').trim() !== ''
  );
}

export type PendingAction = 'archive' | 'trash' | 'delete';

export const ACTION_TEXT: Record<PendingAction, { heading: string; detail: string; notice: string }> = {
  archive: { heading: 'contacts.confirm.archive', detail: 'contacts.confirm.archiveDetail', notice: 'contacts.notice.archived' },
  trash: { heading: 'contacts.confirm.trash', detail: 'contacts.confirm.trashDetail', notice: 'contacts.notice.trashed' },
  delete: { heading: 'contacts.confirm.delete', detail: 'contacts.confirm.deleteDetail', notice: 'contacts.notice.deleted' },
};

/** Bulk buttons offered in a view while something is selected. */
export function bulkActions(view: Lifecycle): Array<'archive' | 'restore' | 'trash' | 'delete'> {
  if (view === 'active') return ['archive', 'trash'];
  if (view === 'archived') return ['restore', 'trash'];
  return ['restore', 'delete'];
}
