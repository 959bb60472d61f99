// The occasion records as the occasions page and editor read and send them, and the page's
// typed view of the client methods it calls.
import { AppClient } from '../../client/appClient';
import type { ArgRecord } from '../../client/types';
import { listAllTags } from '../../shared/allTags';
import { readEveryPage } from './occasionModel';

export type OccasionType = 'birthday' | 'anniversary' | 'custom_date';
export type RuleStatus = 'draft' | 'active' | 'paused';

export interface OccasionAudience {
  tagIds: string[];
  excludedTagIds: string[];
  contactIds: string[];
  consentStates: string[];
}

export interface OccasionSchedule {
  offsetDays: number;
  sendTime: string;
  timeZone: string;
  missedRunPolicy: string;
  catchUpHours: number;
  feb29Policy: string;
  startsOn?: string | null;
  endsOn?: string | null;
}

/** The rule as the editor edits it and `save_occasion` reads it. */
export interface OccasionRule {
  id?: string | null;
  accountId: string;
  name: string;
  description: string;
  occasionType: string;
  dateFieldKey: string;
  defaultTemplateId: string;
  matchPreferredLanguage: boolean;
  audience: OccasionAudience;
  schedule: OccasionSchedule;
  status: string;
}

export interface OccasionDto {
  id: string;
  accountId: string;
  accountName: string;
  name: string;
  description: string;
  occasionType: string;
  dateFieldKey: string;
  defaultTemplateId: string;
  templateName: string;
  templateLanguage: string;
  matchPreferredLanguage: boolean;
  audience: OccasionAudience;
  schedule: OccasionSchedule;
  status: string;
  nextRunAt: number | null;
  lastRunAt: number | null;
  createdAt: number;
  updatedAt: number;
  archivedAt: number | null;
}

export interface OccasionPage {
  data: OccasionDto[];
  total: number;
  page: number;
  pageSize: number;
  summary: { active: number; upcoming30Days: number; attention: number };
}

export interface OccasionOccurrence {
  ruleId: string;
  ruleName: string;
  contactId: string;
  contactName: string;
  phone: string;
  eventDate: string;
  sendAt: number;
  templateName: string;
  templateLanguage: string;
  occurrenceKey: string;
  status: string;
  exclusionReason: string | null;
}

export interface OccasionRun {
  id: string;
  ruleId: string;
  ruleName: string;
  localRunDate: string;
  scheduledAt: number;
  status: string;
  dueCount: number;
  queuedCount: number;
  skippedCount: number;
  accepted: number;
  failed: number;
  errorCode: string | null;
  completedAt: number | null;
}

export interface OccasionPreview {
  eligible: number;
  excluded: number;
  missingDate: number;
  missingPhone: number;
  occurrences: OccasionOccurrence[];
  canActivate: boolean;
  blockReasons: string[];
}

export interface PageOf<T> {
  data: T[];
  total: number;
  page: number;
  pageSize: number;
}

export interface TagOption {
  id: string;
  name: string;
}
export interface TemplateOption {
  id: string;
  accountId: string | null;
  name: string;
  category: string;
  language: string;
  reviewStatus: string;
  metaStatus: string | null;
}
export interface ContactOption {
  id: string;
  displayName: string;
  phone: string | null;
}
export interface FieldOption {
  id: string;
  label: string;
  fieldType: string;
  isActive: boolean;
}
export interface AccountOption {
  id: string;
  displayName: string;
}

// The core's largest page for occasions and templates.
const PAGE = 50;
const readAll = <T>(read: (page: number) => Promise<PageOf<T>>) => readEveryPage(read, PAGE);

// The client's answers for these commands are checked against their schemas in the contract
// table; the page reads them through the record types above.
const as = <T>(answer: Promise<unknown>) => answer as Promise<T>;

export const occasionApi = {
  list: (query: ArgRecord) => as<OccasionPage>(AppClient.listOccasions(query)),
  upcoming: (days: number, page: number, accountId?: string) =>
    as<PageOf<OccasionOccurrence>>(AppClient.listUpcomingOccasions(days, page, PAGE, accountId)),
  runs: (page: number, accountId?: string) => as<PageOf<OccasionRun>>(AppClient.listOccasionRuns(page, PAGE, accountId)),
  /** Every active rule (of the account, when given), read page by page. */
  activeRules: (accountId?: string) =>
    readAll((page) =>
      as<OccasionPage>(AppClient.listOccasions({ accountId, status: 'active', includeArchived: false, page, pageSize: PAGE })),
    ),
  tags: () => listAllTags<TagOption>(),
  /** Every unarchived template, read page by page: a picker cut at one page would hide the rest. */
  templates: () =>
    readAll((page) =>
      as<PageOf<TemplateOption>>(
        AppClient.listReplyTemplates({ kind: 'template', search: '', category: '', includeArchived: false, page, pageSize: PAGE }),
      ),
    ),
  contacts: () =>
    as<PageOf<ContactOption>>(
      AppClient.listContacts({ search: '', lifecycleState: 'active', sort: 'updated_desc', page: 1, pageSize: 50 }),
    ),
  searchContacts: (search: string) =>
    as<PageOf<ContactOption>>(
      AppClient.listContacts({ search, lifecycleState: 'active', sort: 'name_asc', page: 1, pageSize: 50 }),
    ),
  fields: () => as<FieldOption[]>(AppClient.listContactCustomFields(false)),
  get: (id: string) => as<OccasionRule>(AppClient.getOccasion(id)),
  save: (input: OccasionRule) => as<OccasionDto>(AppClient.saveOccasion(input as unknown as ArgRecord)),
  /** The preview of `days` days from now, with the time it was asked at (the first of its days). */
  preview: async (draft: OccasionRule, days: number) => {
    const askedAt = Date.now();
    const answer = await as<OccasionPreview>(AppClient.previewOccasion(draft as unknown as ArgRecord, days));
    return { answer, askedAt };
  },
  control: (id: string, action: string, confirmed: boolean) =>
    as<OccasionDto | null>(AppClient.controlOccasion(id, action, confirmed)),
  skip: (ruleId: string, contactId: string, occurrenceKey: string) =>
    as<null>(AppClient.skipOccasion(ruleId, contactId, occurrenceKey)),
  test: (draft: OccasionRule, contactId: string) =>
    as<string>(AppClient.testOccasion(draft as unknown as ArgRecord, contactId, true)),
};
