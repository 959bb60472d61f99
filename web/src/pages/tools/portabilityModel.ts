// Field groups and selection rules of the data portability dialog.

export const exportFieldGroups: { key: string; fields: string[] }[] = [
  { key: 'identity', fields: ['display_name', 'first_name', 'last_name', 'display_name_custom', 'phone', 'email'] },
  {
    key: 'profile',
    fields: [
      'address', 'postal_code', 'country_name', 'country_code', 'company', 'job_title', 'preferred_language',
      'language_code', 'birthday', 'customer_type', 'telegram_username', 'telegram_user_id', 'payment_terms_days',
    ],
  },
  {
    key: 'record',
    fields: [
      'lifetime_value_minor', 'currency_code', 'tax_number', 'lead_source', 'consent_state', 'notes', 'is_incomplete',
      'lifecycle_state', 'variables_json', 'created_at', 'updated_at',
    ],
  },
];

export const allExportFields: string[] = exportFieldGroups.flatMap((g) => g.fields);
export const defaultExportFields = ['display_name', 'phone', 'email', 'company', 'consent_state'];
export const exportFormats = ['csv', 'xlsx', 'json'] as const;
export type ExportFormat = (typeof exportFormats)[number];

/** Checking appends a field to the selection (keeping the order of choice); unchecking removes it. */
export function toggleField(selection: string[], field: string): string[] {
  return selection.includes(field) ? selection.filter((f) => f !== field) : [...selection, field];
}

/** A backup pass phrase counts Unicode characters, not UTF-16 units. */
export function passphraseLength(text: string): number {
  return Array.from(text).length;
}

export function canBackUp(encrypt: boolean, passphrase: string): boolean {
  return !encrypt || passphraseLength(passphrase) >= 12;
}

/** The pass phrase to send: none when not encrypting or left blank. */
export function passphraseToSend(text: string, use = true): string | null {
  return use && text.length > 0 ? text : null;
}

export type ExportRecord = { id: string; fileName: string | null; status: string; rowCount: number };
export type BackupRecord = { id: string; fileName: string; status: string; schemaVersion: number; encrypted: boolean };
export type BackupSchedule = { id: string; frequency: string; retentionCount: number; nextRunAt: number };
export type RestorePreflight = {
  id: string;
  fileName: string;
  sourceSchemaVersion: number;
  resourceCount: number;
  encrypted: boolean;
};

/**
 * The states an export or backup record can show: a job's states as the records mirror them
 * (a pending or paused job's record reads "queued").
 */
export const recordStatuses = ['queued', 'running', 'completed', 'failed', 'cancelled'] as const;

/** The label key of a record's state; a state this interface does not know reads as "unknown". */
export function recordStatusKey(status: string): string {
  return (recordStatuses as readonly string[]).includes(status) ? `portability.status.${status}` : 'portability.status.unknown';
}
