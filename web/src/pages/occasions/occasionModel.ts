// Rules of the occasions page and editor that do not depend on React.
import type { Tone } from '../../shared/StatusPill';
import type {
  FieldOption,
  OccasionDto,
  OccasionRule,
  OccasionSchedule,
  TemplateOption,
} from './occasionTypes';

export const timeZones = [
  'Asia/Kuala_Lumpur',
  'Asia/Singapore',
  'Asia/Bangkok',
  'Asia/Jakarta',
  'UTC',
  'Europe/London',
  'America/New_York',
] as const;

/** Rows per page of the rule list, the upcoming list and the run history (the core's largest page). */
export const OCCASION_PAGE = 50;

export const occasionTypes = ['birthday', 'anniversary', 'custom_date'] as const;
export const stepIds = ['details', 'recipients', 'message', 'schedule', 'preview'] as const;
export const LAST_STEP = stepIds.length - 1;

export function newRule(accountId: string): OccasionRule {
  return {
    accountId,
    name: '',
    description: '',
    occasionType: 'birthday',
    dateFieldKey: 'birthday',
    defaultTemplateId: '',
    matchPreferredLanguage: true,
    audience: { tagIds: [], excludedTagIds: [], contactIds: [], consentStates: ['opted_in'] },
    schedule: {
      offsetDays: 0,
      sendTime: '09:00',
      timeZone: 'Asia/Kuala_Lumpur',
      missedRunPolicy: 'catch_up',
      catchUpHours: 24,
      feb29Policy: 'feb_28',
    },
    status: 'draft',
  };
}

/** The account a new rule starts with: the active one, else the first, else none. */
export function createAccount(activeAccountId: string | null, accounts: readonly { id: string }[]): string {
  return activeAccountId ?? accounts[0]?.id ?? '';
}

export function statusTone(status: string): Tone {
  if (status === 'active' || status === 'completed') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'queued' || status === 'preparing') return 'info';
  return 'warning';
}

/**
 * `list_occasions`: a filter of "all" means no filter, so it is left out rather than sent as a
 * status or type that no rule has.
 */
export function listQuery(options: { accountId: string | null; search: string; status: string; occasionType: string; page?: number }) {
  const chosen = (value: string) => (value === 'all' || value === '' ? undefined : value);
  return {
    accountId: options.accountId ?? undefined,
    search: options.search === '' ? undefined : options.search,
    status: chosen(options.status),
    occasionType: chosen(options.occasionType),
    includeArchived: false,
    page: options.page ?? 1,
    pageSize: OCCASION_PAGE,
  };
}

/** Templates the editor may offer: reviewed, and approved by Meta (or never reported). */
export function approvedTemplates<T extends Pick<TemplateOption, 'reviewStatus' | 'metaStatus'>>(templates: readonly T[]): T[] {
  return templates.filter(
    (template) => template.reviewStatus === 'reviewed' && (!template.metaStatus || template.metaStatus === 'APPROVED'),
  );
}

/** The row action that makes a rule run: a paused rule resumes, any other is activated. */
export function activateAction(status: string): 'resume' | 'activate' {
  return status === 'paused' ? 'resume' : 'activate';
}

/** The message that stops a move to step `target`, or null when the move may happen. */
export function stepProblem(rule: OccasionRule, target: number): string | null {
  if (target > 0 && !rule.name.trim()) return 'occasions.nameRequired';
  if (target > 0 && !rule.accountId) return 'occasions.accountRequired';
  if (target > 0 && !rule.dateFieldKey) return 'occasions.dateVariableRequired';
  if (target > 2 && !rule.defaultTemplateId) return 'occasions.templateRequired';
  return null;
}

/** Why Save draft is refused, or null: a name, an account and a template are needed. */
export function draftBlocked(rule: OccasionRule): boolean {
  return !rule.name.trim() || !rule.accountId || !rule.defaultTemplateId;
}

export const dateFields = (fields: readonly FieldOption[]) =>
  fields.filter((field) => field.isActive && field.fieldType === 'date');

/** Choosing a type also chooses the date the rule reads. */
export function changeType(rule: OccasionRule, type: string, fields: readonly FieldOption[]): OccasionRule {
  let dateFieldKey = 'birthday';
  if (type === 'anniversary') dateFieldKey = 'created_at';
  if (type === 'custom_date') {
    const first = dateFields(fields)[0];
    dateFieldKey = first ? `custom:${first.id}` : '';
  }
  return { ...rule, occasionType: type, dateFieldKey };
}

/** A new account keeps the chosen template only when that account owns it. */
export function changeAccount(rule: OccasionRule, accountId: string, templates: readonly TemplateOption[]): OccasionRule {
  const chosen = templates.find((template) => template.id === rule.defaultTemplateId);
  const keep = chosen !== undefined && chosen.accountId === accountId;
  return { ...rule, accountId, defaultTemplateId: keep ? rule.defaultTemplateId : '' };
}

/** A click on a list choice adds the value when absent and removes it when present. */
export function toggle(values: readonly string[], value: string): string[] {
  return values.includes(value) ? values.filter((item) => item !== value) : [...values, value];
}

export function offeredTemplates(templates: readonly TemplateOption[], accountId: string, search: string): TemplateOption[] {
  const needle = search.toLowerCase();
  return templates.filter(
    (template) => template.accountId === accountId && `${template.name} ${template.language}`.toLowerCase().includes(needle),
  );
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase())
    .join('');
}

/** Typed offsets are kept as entered; an empty field is 0. */
export function offsetValue(text: string): number {
  return text === '' ? 0 : Number(text);
}

/** A cleared start or end date is removed from the schedule. */
export function withDate(schedule: OccasionSchedule, key: 'startsOn' | 'endsOn', value: string): OccasionSchedule {
  const next = { ...schedule };
  if (value) next[key] = value;
  else delete next[key];
  return next;
}

/**
 * A time of an occasion as its schedule reads it: in the occasion's own time zone, which may
 * not be the computer's (a rule sending at 09:00 in Kuala Lumpur runs at 01:00 in London).
 * A zone the platform does not know falls back to the computer's clock, without a zone.
 */
export function formatInZone(locale: string, ms: number | null | undefined, timeZone: string | null | undefined): { time: string; zone: string } {
  if (ms == null) return { time: '—', zone: '' };
  const date = new Date(ms);
  if (timeZone) {
    try {
      return { time: new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short', timeZone }).format(date), zone: timeZone };
    } catch {
      // An unknown zone name: shown in local time below.
    }
  }
  return { time: new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date), zone: '' };
}

/** The reasons the core gives for an occurrence it leaves out, each with its own words. */
export const exclusionReasons = [
  'missing_phone',
  'not_selected',
  'tag_not_matched',
  'excluded_tag',
  'consent_not_matched',
  'unknown_consent',
  'opted_out',
  'suppressed',
  'manually_skipped',
] as const;

export function exclusionReasonKey(reason: string | null | undefined): string {
  return reason && (exclusionReasons as readonly string[]).includes(reason)
    ? `occasions.exclusionReason.${reason}`
    : 'occasions.exclusionReason.other';
}

/** The causes a run's error code names; an unknown code reads as a failed preparation. */
export const runErrorCodes = [
  'OCCASION_TEMPLATE_UNAVAILABLE',
  'OCCASION_ACCOUNT_UNAVAILABLE',
  'OCCASION_NO_ELIGIBLE_RECIPIENTS',
  'OCCASION_PREPARE_FAILED',
  'MISSED_LOCAL_SCHEDULE',
] as const;

export function runErrorKey(code: string | null | undefined): string | null {
  if (!code) return null;
  return (runErrorCodes as readonly string[]).includes(code) ? `occasions.runError.${code}` : 'occasions.runError.OCCASION_PREPARE_FAILED';
}

/** How many occurrences of a preview are left out only because their consent is unknown. */
export function unknownConsentCount(occurrences: readonly { exclusionReason: string | null }[]): number {
  return occurrences.filter((occurrence) => occurrence.exclusionReason === 'unknown_consent').length;
}

/**
 * The active rules whose default template is not an approved template of the rule's own account
 * (archived, withdrawn by Meta, not reviewed, or gone): the core cannot work out their coming
 * occurrences, so it refuses the whole upcoming list until each is changed or paused.
 * `templates` is every unarchived template, read whole.
 */
export function rulesWithUnapprovedTemplate<R extends Pick<OccasionDto, 'accountId' | 'defaultTemplateId' | 'status'>>(
  rules: readonly R[],
  templates: readonly TemplateOption[],
): R[] {
  const approved = new Set(approvedTemplates(templates).map((template) => `${template.accountId ?? ''}\u0000${template.id}`));
  return rules.filter((rule) => rule.status === 'active' && !approved.has(`${rule.accountId}\u0000${rule.defaultTemplateId}`));
}

/** The days ahead the editor's preview asks for. */
export const PREVIEW_DAYS = 90;
/** The core stops a preview once it holds this many occurrences, at the end of that day. */
export const PREVIEW_LIMIT = 200;
const DAY_MS = 86_400_000;

/**
 * The days a preview's figures count: from today to the last day of the asked window, or, when
 * the core stopped at its limit, to the day of the last occurrence it returned (the days after it
 * are not counted at all).
 */
export function previewWindow(occurrences: readonly { sendAt: number }[], days: number, now: number): { from: number; to: number; cut: boolean } {
  const cut = occurrences.length >= PREVIEW_LIMIT;
  if (!cut) return { from: now, to: now + (days - 1) * DAY_MS, cut };
  return { from: now, to: Math.max(...occurrences.map((occurrence) => occurrence.sendAt)), cut };
}

/** A calendar day in the occasion's time zone, in the user's date format; the computer's zone when the name is unknown. */
export function formatDayInZone(locale: string, ms: number, timeZone: string | null | undefined): string {
  if (timeZone) {
    try {
      return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeZone }).format(new Date(ms));
    } catch {
      // An unknown zone name: the local day below.
    }
  }
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(new Date(ms));
}

/**
 * Every row of a paged list read `pageSize` at a time: the first page says how many there are,
 * the others are read after it, in order.
 */
export async function readEveryPage<T>(read: (page: number) => Promise<{ data: T[]; total: number }>, pageSize: number): Promise<T[]> {
  const first = await read(1);
  const rows = [...first.data];
  for (let page = 2; (page - 1) * pageSize < first.total; page += 1) rows.push(...(await read(page)).data);
  return rows;
}
