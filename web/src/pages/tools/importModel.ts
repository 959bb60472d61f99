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
  normalized: { displayName: string; company: string | null; normalizedPhone: string; email: string | null } | null;
  status: string;
  resolution: string;
  duplicateOfRowNumber: number | null;
  errorCode: string | null;
}

export interface ImportPreview {
  session: ImportSessionSummary & { validRows: number; invalidRows: number; duplicateRows: number; existingRows: number };
  rows: ImportRow[];
}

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
  return staged !== null && (mapping.phone ?? '') !== '' && !busy;
}

/** Listed rows the import will create or update. */
export function startCount(rows: ImportRow[]): number {
  return rows.filter((r) => r.resolution === 'create' || r.resolution === 'update').length;
}

export function rowIdentity(row: ImportRow): string {
  return row.normalized?.normalizedPhone || row.normalized?.email || '—';
}

/** The error part of the result column. */
export function rowErrorText(code: string | null, t: (key: string) => string): string {
  if (!code) return '';
  return code === 'PHONE_REQUIRED' ? t('imports.phoneRequired') : code.replace(/_/g, ' ');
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
