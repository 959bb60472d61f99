export const AUDIT_PAGE_SIZE = 50;

export const auditCategories = [
  'campaign',
  'contact',
  'consent',
  'automation',
  'restore',
  'backup',
  'transport',
  'sending_setting',
  'security',
  'business',
] as const;
export type AuditCategory = (typeof auditCategories)[number];

export const auditActorTypes = ['local_profile', 'local_user', 'system', 'automation'] as const;

/** The kinds of record the core writes audit events about. */
export const auditEntityTypes = [
  'campaign', 'campaign_recipient', 'campaign_variant', 'contact', 'contact_custom_field', 'contact_import',
  'import_session', 'lead_source', 'consent', 'suppression', 'tag', 'occasion_rule', 'template', 'reusable_attachment',
  'job', 'export_job', 'backup_record', 'restore_record', 'messaging_account', 'workspace', 'desktop_session',
  'audit_export', 'privacy_settings', 'retention_run',
] as const;

export interface AuditMetadata {
  key: string;
  value: string;
}

export interface AuditEvent {
  id: string;
  category: string;
  eventType: string;
  entityType: string;
  entityId: string;
  actorType: string;
  actorId: string | null;
  actorName: string | null;
  occurredAt: number;
  metadata: AuditMetadata[];
}

export interface AuditPage {
  data: AuditEvent[];
  total: number;
  page: number;
  pageSize: number;
}

export interface AuditExportResult {
  fileName: string;
  format: string;
  rowCount: number;
  byteSize: number;
  truncated: boolean;
}

/** What the filter controls show. */
export interface AuditFilters {
  category: string;
  eventType: string;
  actorType: string;
  search: string;
  fromDate: string;
  toDate: string;
}

/** What was last requested from the core. */
export interface AuditQuery {
  category: string;
  eventType: string;
  actorType: string;
  search: string;
  fromAt: number | null;
  toAt: number | null;
  page: number;
  pageSize: number;
}

export const initialFilters: AuditFilters = {
  category: 'all',
  eventType: '',
  actorType: '',
  search: '',
  fromDate: '',
  toDate: '',
};

export const emptyAuditPage: AuditPage = { data: [], total: 0, page: 1, pageSize: AUDIT_PAGE_SIZE };

/** A "YYYY-MM-DD" text as a local calendar day, or null when it is no such day. */
function localDay(text: string): { year: number; month: number; day: number } | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(year, month - 1, day);
  if (probe.getFullYear() !== year || probe.getMonth() !== month - 1 || probe.getDate() !== day) return null;
  return { year, month, day };
}

/** Start of the day in local time (00:00:00.000), in milliseconds. */
export function startOfLocalDay(text: string): number | null {
  const d = localDay(text);
  return d ? new Date(d.year, d.month - 1, d.day, 0, 0, 0, 0).getTime() : null;
}

/** End of the day in local time (23:59:59.999), in milliseconds. */
export function endOfLocalDay(text: string): number | null {
  const d = localDay(text);
  return d ? new Date(d.year, d.month - 1, d.day, 23, 59, 59, 999).getTime() : null;
}

export function buildAuditQuery(filters: AuditFilters, page = 1): AuditQuery {
  return {
    category: filters.category,
    eventType: filters.eventType.trim(),
    actorType: filters.actorType,
    search: filters.search.trim(),
    fromAt: startOfLocalDay(filters.fromDate),
    toAt: endOfLocalDay(filters.toDate),
    page,
    pageSize: AUDIT_PAGE_SIZE,
  };
}

/** Number of pages: total over page size, rounded up, at least 1. */
export function auditPageCount(total: number, pageSize: number): number {
  if (total <= 0 || pageSize <= 0) return 1;
  return Math.ceil(total / pageSize);
}

export function categoryKey(category: string): string {
  return (auditCategories as readonly string[]).includes(category) ? `audit.category.${category}` : 'audit.category.business';
}

export function categoryTone(category: string): 'warning' | 'info' {
  return category === 'security' ? 'warning' : 'info';
}

export function actorTypeKey(actorType: string): string {
  return (auditActorTypes as readonly string[]).includes(actorType) ? `audit.actor.${actorType}` : 'audit.actor.other';
}

export function entityTypeKey(entityType: string): string {
  return (auditEntityTypes as readonly string[]).includes(entityType) ? `audit.entityType.${entityType}` : 'audit.entityType.other';
}

/** "Exported {count} redacted events to {file}." and, when the limit applied, the limit sentence. */
export function exportMessage(
  result: Pick<AuditExportResult, 'fileName' | 'rowCount' | 'truncated'>,
  t: (key: string) => string,
  count: (key: string, count: number, values?: Record<string, string | number>) => string,
): string {
  const done = count('audit.exported', result.rowCount, { file: result.fileName });
  return result.truncated ? `${done} ${t('audit.limitApplied')}` : done;
}
