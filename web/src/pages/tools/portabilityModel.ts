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

/**
 * An encrypted backup takes its pass phrase twice: a typo in a single entry would leave an
 * archive that nobody can restore.
 */
export function canBackUp(encrypt: boolean, passphrase: string, repeated: string): boolean {
  return !encrypt || (passphraseLength(passphrase) >= 12 && repeated === passphrase);
}

/** Whether the repeated pass phrase already shows a difference (not while it is still being typed as the start of it). */
export function passphrasesDiffer(passphrase: string, repeated: string): boolean {
  return repeated !== '' && repeated !== passphrase && !(repeated.length < passphrase.length && passphrase.startsWith(repeated));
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

/** The job answer of an operation that queued work (null when its file dialog was dismissed). */
export type StartedJob = { jobId: string; recordId: string };

/** The operation whose end the dialog waits for and then reports. */
export type Followed = { kind: 'export' | 'backup' | 'restore'; jobId: string; recordId: string };

const finalStatuses = ['completed', 'failed', 'cancelled'];

/** Whether a record's or a job's status is final: the job will not change it by itself any more. */
export function isFinal(status: string): boolean {
  return finalStatuses.includes(status);
}

/** What the dialog says about a followed operation. */
export type Outcome =
  | { state: 'running'; key: string }
  | { state: 'completed' | 'failed'; key: string; values: Record<string, string | number> };

/**
 * The outcome of the followed operation from the lists and the restore job as last read: running
 * until its record (export, backup) or its job (restore, whose record lives in the swapped data)
 * is final. A record or job not listed yet counts as still running.
 */
export function followedOutcome(
  followed: Followed,
  exports: readonly ExportRecord[],
  backups: readonly BackupRecord[],
  restoreJobStatus: string | null,
): Outcome {
  if (followed.kind === 'restore') {
    if (!restoreJobStatus || !isFinal(restoreJobStatus)) return { state: 'running', key: 'portability.outcome.restoreRunning' };
    return restoreJobStatus === 'completed'
      ? { state: 'completed', key: 'portability.outcome.restoreDone', values: {} }
      : { state: 'failed', key: 'portability.outcome.restoreFailed', values: {} };
  }
  if (followed.kind === 'export') {
    const record = exports.find((r) => r.id === followed.recordId);
    if (!record || !isFinal(record.status)) return { state: 'running', key: 'portability.outcome.exportRunning' };
    const values = { file: record.fileName ?? '', rows: record.rowCount };
    return record.status === 'completed'
      ? { state: 'completed', key: 'portability.outcome.exportDone', values }
      : { state: 'failed', key: 'portability.outcome.exportFailed', values };
  }
  const record = backups.find((r) => r.id === followed.recordId);
  if (!record || !isFinal(record.status)) return { state: 'running', key: 'portability.outcome.backupRunning' };
  const values = { file: record.fileName };
  return record.status === 'completed'
    ? { state: 'completed', key: 'portability.outcome.backupDone', values }
    : { state: 'failed', key: 'portability.outcome.backupFailed', values };
}

/** Whether the lists still hold work the queue has not finished (their lines change by themselves). */
export function listsInProgress(exports: readonly ExportRecord[], backups: readonly BackupRecord[]): boolean {
  return exports.some((r) => !isFinal(r.status)) || backups.some((r) => !isFinal(r.status));
}
