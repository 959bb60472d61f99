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

export type Readiness = 'ready' | 'incomplete' | 'missing';

export function readinessOf(contact: Pick<ContactRow, 'phone' | 'isIncomplete'>): Readiness {
  if (contact.isIncomplete) return 'incomplete';
  return contact.phone ? 'ready' : 'missing';
}

export function isReady(contact: Pick<ContactRow, 'phone' | 'isIncomplete'>): boolean {
  return Boolean(contact.phone) && !contact.isIncomplete;
}

export const READINESS_LABEL: Record<Readiness, string> = {
  ready: 'contacts.readiness.ready',
  incomplete: 'contacts.readiness.incomplete',
  missing: 'contacts.readiness.missing',
};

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
  for (const code of ['ready', 'incomplete', 'missing'] as const) {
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
  let optedOut = 0;
  for (const row of rows) {
    if (isReady(row)) ready += 1;
    if (row.consentState === 'opted_out') optedOut += 1;
  }
  return { ready, needsPhone: rows.length - ready, optedOut };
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
