// Pure rules of the contact import workspace: fields, mappings, row texts.
import type { Tone } from '../../shared/StatusPill';

export type ImportTab = 'import' | 'duplicates';
export type ExistingPolicy = 'skip' | 'update';
export type UnknownColumnsPolicy = 'auto_create' | 'map' | 'reject';
export type Mapping = Record<string, string>;

export interface StagedImport {
  session: { id: string };
  headers: string[];
  suggestedMapping: Mapping;
}

export interface ImportSessionSummary {
  id: string;
  originalFilename: string | null;
  createdAt: number;
  importedRows: number;
  totalRows: number;
  status: string;
}

export interface ImportRow {
  id: string;
  rowNumber: number;
  /** The row as staged: cell text by header. */
  raw: Record<string, string>;
  normalized: { displayName: string; company: string | null; normalizedPhone: string; email: string | null } | null;
  status: string;
  resolution: string;
  duplicateOfRowNumber: number | null;
  errorCode: string | null;
}

export interface ImportPreview {
  session: ImportSessionSummary & { validRows: number; invalidRows: number; duplicateRows: number; existingRows: number };
  rows: ImportRow[];
  page: number;
  pageSize: number;
  total: number;
}

/** Rows of the review read at a time. */
export const REVIEW_PAGE_SIZE = 50;

export interface DuplicateContact {
  id: string;
  displayName: string;
  company: string | null;
  phone: string | null;
  email: string | null;
  tags: string[];
}

export interface DuplicatePair {
  identityType: 'email' | 'phone';
  identityDisplay: string;
  first: DuplicateContact;
  second: DuplicateContact;
}

export interface CustomDefinition {
  fieldKey: string;
  label: string;
}

/** The 27 import fields in the order of the mapping grid, with their label keys. */
export const importFields: { key: string; label: string }[] = [
  'first_name', 'last_name', 'display_name', 'display_name_custom', 'phone', 'email', 'company', 'job_title', 'tags',
  'note', 'address', 'postcode', 'country_name', 'country_code', 'birthday', 'language_name', 'language_code',
  'currency_code', 'tax_number', 'lead_source', 'consent_state', 'contact_type', 'telegram_username',
  'telegram_user_id', 'payment_terms_days', 'is_incomplete', 'lifecycle_state',
].map((key) => ({ key, label: `imports.field.${key}` }));

export const rowFilters = ['all', 'valid', 'invalid', 'duplicate', 'existing', 'imported', 'failed'] as const;
export const countKeys = ['totalRows', 'validRows', 'invalidRows', 'duplicateRows', 'existingRows'] as const;

const sessionStatuses = ['staged', 'preparing', 'ready', 'queued', 'importing', 'paused', 'cancelled', 'completed', 'failed'];
const rowStatuses = ['valid', 'invalid', 'duplicate', 'existing', 'imported', 'failed', 'skipped', 'staged'];

export function sessionStatusKey(status: string): string {
  return `imports.sessionStatus.${sessionStatuses.includes(status) ? status : 'failed'}`;
}
export function sessionStatusTone(status: string): Tone {
  if (status === 'completed') return 'success';
  if (status === 'failed' || !sessionStatuses.includes(status)) return 'danger';
  return 'info';
}
export function rowStatusKey(status: string): string {
  if (status === 'all') return 'imports.rowStatus.all';
  return `imports.rowStatus.${rowStatuses.includes(status) ? status : 'failed'}`;
}
export function rowStatusTone(status: string): Tone {
  if (status === 'valid' || status === 'imported') return 'success';
  if (status === 'invalid' || status === 'failed') return 'danger';
  return 'warning';
}

/** The suggestion, plus every active custom variable whose "custom:" key is a header itself. */
export function initialMapping(staged: StagedImport, definitions: CustomDefinition[]): Mapping {
  const mapping: Mapping = { ...staged.suggestedMapping };
  for (const def of definitions) {
    const key = `custom:${def.fieldKey}`;
    if (staged.headers.includes(key)) mapping[key] = key;
  }
  return mapping;
}

/** Headers that no mapping entry names. */
export function unmappedHeaders(headers: string[], mapping: Mapping): string[] {
  const used = new Set(Object.values(mapping).filter((h) => h !== ''));
  return headers.filter((h) => !used.has(h));
}

/** The custom-variable key made for an unmapped header ("" when none can be made). */
export function autoCreateKey(header: string): string {
  let key = header.toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
  key = key.replace(/^[^a-z]+/, 'field_');
  return key.slice(0, 40);
}

export function canValidate(staged: StagedImport | null, mapping: Mapping, busy: boolean): boolean {
  // The core refuses a mapping without a phone column or without any name column.
  const named = ['display_name', 'first_name', 'last_name'].some((field) => (mapping[field] ?? '').trim() !== '');
  return staged !== null && (mapping.phone ?? '').trim() !== '' && named && !busy;
}

/**
 * Rows the start button imports: every ready row, and the existing ones when the validation
 * chose to update them. Counted from the whole session, not from the page of rows on screen.
 */
export function readyCount(session: ImportPreview['session'], appliedPolicy: ExistingPolicy): number {
  return session.validRows + (appliedPolicy === 'update' ? session.existingRows : 0);
}

/** The cell a mapped import field reads in a staged row ("" when the field is not mapped). */
function cellOf(row: ImportRow, mapping: Mapping, field: string): string {
  const header = mapping[field];
  return header ? (row.raw[header] ?? '').trim() : '';
}

/** The import fields whose cell each row code is about. */
const rowErrorFields: Readonly<Record<string, readonly string[]>> = {
  NAME_TOO_LONG: ['first_name', 'last_name', 'display_name'],
  INVALID_PHONE: ['phone'],
  INVALID_EMAIL: ['email'],
  COMPANY_TOO_LONG: ['company'],
  JOB_TITLE_TOO_LONG: ['job_title'],
  NOTE_TOO_LONG: ['note'],
  ADDRESS_TOO_LONG: ['address'],
  POSTCODE_TOO_LONG: ['postcode'],
  COUNTRY_TOO_LONG: ['country_name'],
  INVALID_COUNTRY_CODE: ['country_code'],
  INVALID_COUNTRY: ['country_name', 'country_code'],
  INVALID_BIRTHDAY: ['birthday'],
  FUTURE_BIRTHDAY: ['birthday'],
  LANGUAGE_TOO_LONG: ['language_name'],
  INVALID_LANGUAGE_CODE: ['language_code'],
  INVALID_LANGUAGE: ['language_name', 'language_code'],
  INVALID_CURRENCY: ['currency_code'],
  TAX_NUMBER_TOO_LONG: ['tax_number'],
  LEAD_SOURCE_TOO_LONG: ['lead_source'],
  INVALID_CONSENT: ['consent_state'],
  CONTACT_TYPE_TOO_LONG: ['contact_type'],
  TELEGRAM_USERNAME_TOO_LONG: ['telegram_username'],
  TELEGRAM_USER_ID_TOO_LONG: ['telegram_user_id'],
  INVALID_PAYMENT_TERMS: ['payment_terms_days'],
  INVALID_BOOLEAN: ['is_incomplete', 'display_name_custom'],
  INVALID_LIFECYCLE_STATE: ['lifecycle_state'],
  TAG_TOO_LONG: ['tags'],
};

/** Row codes with a text of their own; any other shows the general one. */
export const rowErrorCodes = [
  ...Object.keys(rowErrorFields),
  'PHONE_REQUIRED',
  'DUPLICATE_IN_FILE',
  'DUPLICATE_EMAIL_IN_FILE',
  'INVALID_STAGED_ROW',
  'ROW_WRITE_FAILED',
];

const SHOWN_VALUE_CHARS = 60;

/**
 * The value that made the row fail, as the file holds it (long ones cut short), so the user can
 * find and mend it there; null when the code is not about one cell or the cell is empty.
 */
export function offendingValue(row: ImportRow, mapping: Mapping): string | null {
  const fields = row.errorCode ? rowErrorFields[row.errorCode] : undefined;
  if (!fields) return null;
  for (const field of fields) {
    const value = cellOf(row, mapping, field);
    if (value !== '') return value.length > SHOWN_VALUE_CHARS ? `${value.slice(0, SHOWN_VALUE_CHARS)}…` : value;
  }
  return null;
}

/** The contact column: the normalised name, else the name cells of a row that could not be read, else "—". */
export function rowContactName(row: ImportRow, mapping: Mapping): string {
  if (row.normalized?.displayName) return row.normalized.displayName;
  const display = cellOf(row, mapping, 'display_name');
  const composed = `${cellOf(row, mapping, 'first_name')} ${cellOf(row, mapping, 'last_name')}`.trim();
  return display || composed || '—';
}

/** The identity column: the normalised phone or e-mail, else the cells as the file holds them. */
export function rowIdentity(row: ImportRow, mapping: Mapping = {}): string {
  return (
    row.normalized?.normalizedPhone ||
    row.normalized?.email ||
    cellOf(row, mapping, 'phone') ||
    cellOf(row, mapping, 'email') ||
    '—'
  );
}

/** The error part of the result column, in the interface's language. */
export function rowErrorText(code: string | null, t: (key: string) => string): string {
  if (!code) return '';
  if (code === 'PHONE_REQUIRED') return t('imports.phoneRequired');
  return t(rowErrorCodes.includes(code) ? `imports.rowError.${code}` : 'imports.rowError.other');
}

/** Session statuses from which the import job still moves on by itself (or after a resume). */
const workingStatuses = ['preparing', 'queued', 'importing', 'paused'];

/** Whether the workspace keeps reading a session: its import job has not reached a final state. */
export function sessionInProgress(status: string): boolean {
  return workingStatuses.includes(status);
}

/** Whether any listed session is still being imported (the recent list follows it). */
export function anyInProgress(sessions: Pick<ImportSessionSummary, 'status'>[]): boolean {
  return sessions.slice(0, 5).some((s) => sessionInProgress(s.status));
}

export type StartButtonState = 'start' | 'running' | 'completed' | 'closed';

/**
 * What the start button says and allows: only a ready session can be started; while its job
 * runs the button says so; a completed one reads "Import completed"; failed or cancelled ones stay closed.
 */
export function startButtonState(status: string): StartButtonState {
  if (status === 'ready') return 'start';
  if (status === 'completed') return 'completed';
  return sessionInProgress(status) ? 'running' : 'closed';
}
